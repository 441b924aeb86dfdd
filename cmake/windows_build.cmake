# The Windows build, included by the top-level CMakeLists.txt when cross-building with
# cmake/mingw-w64.cmake. It makes build-win/qel.exe (the Windows program with the screen archive
# appended, as on Linux), the release zip, and the tests that run under wine.
#
# The screen archive is made by the native build's qelpack, which cannot run here: the native
# tree is built first and its archive taken from QEL_NATIVE_BUILD_DIR.
set(QEL_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH "the native build tree")
set(QEL_ARCHIVE ${QEL_NATIVE_BUILD_DIR}/screens/screens.imp)
if(NOT EXISTS ${QEL_ARCHIVE})
  message(FATAL_ERROR "The Windows build takes its screen archive from the native build, and "
          "${QEL_ARCHIVE} is not there: build the native tree first "
          "(cmake -S . -B build && cmake --build build), or name it with -DQEL_NATIVE_BUILD_DIR=.")
endif()

set(QEL_ARCHIVE_SIZE_SOURCE ${CMAKE_BINARY_DIR}/generated/archive_size.cpp)
qel_archive_size_source(${QEL_ARCHIVE} ${QEL_ARCHIVE_SIZE_SOURCE})
add_library(qelarchivesize STATIC ${QEL_ARCHIVE_SIZE_SOURCE})
target_include_directories(qelarchivesize PRIVATE ${CMAKE_SOURCE_DIR}/src)

add_executable(qel_image src/shell/main.cpp)
target_link_libraries(qel_image PRIVATE qelshell qelarchivesize)
target_link_options(qel_image PRIVATE -s)  # stripped before the archive goes behind it
set_target_properties(qel_image PROPERTIES OUTPUT_NAME qel-image
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/image)
qel_append_archive(qel_image ${QEL_ARCHIVE})

# The release zip: build-win/qel-1.0-windows.zip holding qel-1.0-windows/qel.exe and its note.
set(QEL_ZIP_DIR ${CMAKE_BINARY_DIR}/zip/qel-${PROJECT_VERSION}-windows)
set(QEL_ZIP ${CMAKE_BINARY_DIR}/qel-${PROJECT_VERSION}-windows.zip)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zip)
add_custom_command(
  OUTPUT ${QEL_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QEL_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${QEL_EXE} ${QEL_ZIP_DIR}/qel.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/windows/README.txt
          ${QEL_ZIP_DIR}/README.txt
  COMMAND ${CMAKE_COMMAND} -E tar cf ${QEL_ZIP} --format=zip qel-${PROJECT_VERSION}-windows
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zip
  DEPENDS ${QEL_EXE} ${CMAKE_SOURCE_DIR}/docs/windows/README.txt
  COMMENT "Packing the Windows release zip"
  VERBATIM)
add_custom_target(qel_zip ALL DEPENDS ${QEL_ZIP})
add_dependencies(qel_zip qel_exe)

include(CTest)
if(BUILD_TESTING)
  include(${CMAKE_SOURCE_DIR}/tests/win/windows_tests.cmake)
endif()
