# The tests of the Windows build, included by cmake/windows_build.cmake. They run under wine
# (CMAKE_CROSSCOMPILING_EMULATOR): the unit tests that are not POSIX-specific, cross-built with
# GTest from Debian's googletest sources, and the program end to end in tmux, driven by a native
# program that the native tree builds (tests/win/wine_e2e.cpp). One wine prefix serves the run:
# made first, removed last.
if(NOT QEL_WINE)
  message(FATAL_ERROR "The Windows build's tests run under wine, which was not found "
          "(apt-get install wine wine64), or configure with -DBUILD_TESTING=OFF.")
endif()
set(QEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "googletest's sources (Debian: googletest)")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory(${QEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Unit tests of the shared logic and of the Windows parts; not those that use fork, signals, file
# modes, links or FIFOs, nor the tools (they run on the build machine only).
set(tests ${CMAKE_SOURCE_DIR}/tests)
set(QEL_WIN_UNIT_TESTS
  ${tests}/codec/explode_test.cpp
  ${tests}/console/console_test.cpp ${tests}/console/fade_test.cpp ${tests}/console/screen_test.cpp
  ${tests}/dos/run_error_test.cpp ${tests}/dos/win32_errors_test.cpp
  ${tests}/form/application_sequence_test.cpp ${tests}/form/confirmation_prompt_test.cpp
  ${tests}/form/field_page_editor_test.cpp ${tests}/form/part_selection_test.cpp
  ${tests}/shell/explode_file_test.cpp ${tests}/shell/program_test.cpp
  ${tests}/terminal/console_cells_test.cpp ${tests}/terminal/console_keys_test.cpp
  ${tests}/terminal/frame_renderer_test.cpp
  ${tests}/terminal/key_decoder_test.cpp ${tests}/terminal/terminal_colors_test.cpp
  ${tests}/terminal/terminal_pacing_test.cpp
  ${tests}/win/os_file_win32_test.cpp ${tests}/win/run_lock_win32_test.cpp)
set(QEL_NATIVE_SCREEN_FILE ${QEL_NATIVE_BUILD_DIR}/screens/screens.bin)
add_executable(qel_win_tests ${QEL_WIN_UNIT_TESTS} ${CMAKE_SOURCE_DIR}/tools/lib/codec_samples.cpp)
target_link_libraries(qel_win_tests PRIVATE qelshell qelarchivesize gtest gtest_main)
target_include_directories(qel_win_tests PRIVATE ${tests} ${CMAKE_SOURCE_DIR}/tools)
target_compile_definitions(qel_win_tests PRIVATE
  QEL_BUILD_DIR="${CMAKE_BINARY_DIR}" QEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  QEL_SCREEN_FILE="${QEL_NATIVE_SCREEN_FILE}" QEL_ARCHIVE="${QEL_ARCHIVE}")

set(QEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(QEL_WINE_ENVIRONMENT WINEPREFIX=${QEL_WINE_PREFIX} WINEDEBUG=-all)
add_test(NAME wine_prefix_make
  COMMAND sh -c "rm -rf \"$1\" && WINEPREFIX=\"$1\" WINEDEBUG=-all wineboot -i" make ${QEL_WINE_PREFIX})
add_test(NAME wine_prefix_remove
  COMMAND sh -c "WINEPREFIX=\"$1\" wineserver -k; rm -rf \"$1\"" remove ${QEL_WINE_PREFIX})
set_tests_properties(wine_prefix_make PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine)

# One entry for the whole binary: listing its tests would start wine once more at build time.
add_test(NAME win_unit_tests COMMAND qel_win_tests)
set_tests_properties(win_unit_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600
  ENVIRONMENT "${QEL_WINE_ENVIRONMENT}")

set(QEL_WINE_E2E ${QEL_NATIVE_BUILD_DIR}/tests/qel_wine_e2e_tests)
# One entry a case, so that they run side by side: the cases are read from the source, as
# gtest_discover_tests would list them, without starting the binary at build time.
file(STRINGS ${tests}/win/wine_e2e.cpp wine_cases REGEX "^TEST_F\\(WineEndToEnd, ")
foreach(line ${wine_cases})
  string(REGEX REPLACE "^TEST_F\\(WineEndToEnd, ([A-Za-z0-9_]+)\\).*" "\\1" case "${line}")
  add_test(NAME wine_e2e.${case} COMMAND ${QEL_WINE_E2E} --gtest_filter=WineEndToEnd.${case})
  # After the unit tests: wine's helper processes, started by the first program of a prefix,
  # keep the output of that program's ctest entry open while any other program of the prefix
  # runs.
  set_tests_properties(wine_e2e.${case} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900
    DEPENDS win_unit_tests
    ENVIRONMENT "${QEL_WINE_ENVIRONMENT};QEL_WINDOWS_EXE=${QEL_EXE};QEL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()

add_test(NAME win_release_zip
  COMMAND ${CMAKE_COMMAND} -DZIP=${QEL_ZIP} -DEXE=${QEL_EXE} -DTOP=qel-${PROJECT_VERSION}-windows
          -DWORK=${CMAKE_BINARY_DIR}/zip-check -P ${CMAKE_CURRENT_LIST_DIR}/check_zip.cmake)
