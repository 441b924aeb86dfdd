# One folder, one static library: qel_folder_library(NAME FOLDER [LINK...]) makes library NAME of
# every .cpp in FOLDER (relative to the source tree) and in its system folder (posix/ or win32/,
# QEL_SYSTEM), without the folder's main.cpp, which belongs to a program. The sources are globbed
# with CONFIGURE_DEPENDS, so a file added to the folder is built without touching this file.
#
# A library links only libraries made before it: the order of the calls is the order of the
# floors, and a library named before it is made stops the configuration. That keeps the folders
# free of circles.
function(qel_folder_library name folder)
  foreach(link ${ARGN})
    if(NOT TARGET ${link} AND link MATCHES "^qel")
      message(FATAL_ERROR "${name} (${folder}) links ${link}, which is not below it: "
              "make ${link} first, on a lower floor, or take the dependency out")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/${QEL_SYSTEM}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/${folder}/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
