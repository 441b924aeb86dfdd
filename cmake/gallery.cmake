# The gallery: every screen exported as drawn (qelpack screens export) and rendered to
# docs/screens/NN_name.png by ansilove, in the VGA 80x25 font with its ninth pixel column.
# `cmake --build build --target gallery`; not part of ALL, since the pictures live in the
# source tree and are committed. One target with no declared outputs: a clean of the build
# (`--target clean`, `ninja -t cleandead`) removes a custom command's outputs, and these are
# committed files of the source tree.
set(gallery_dir ${CMAKE_SOURCE_DIR}/docs/screens)
set(gallery_commands)
foreach(source ${QEL_SCREEN_SOURCES})
  get_filename_component(stem ${source} NAME_WE)  # NN_name
  string(SUBSTRING ${stem} 0 2 number)
  math(EXPR id "${number}")
  set(bin ${CMAKE_BINARY_DIR}/gallery/${stem}.bin)
  list(APPEND gallery_commands
    COMMAND $<TARGET_FILE:qelpack> screens export ${id} ${bin} ${QEL_SCREEN_SOURCES}
    COMMAND ${CMAKE_COMMAND} -DBIN=${bin} -DPNG=${gallery_dir}/${stem}.png -DSOURCE=${source}
            -P ${CMAKE_SOURCE_DIR}/cmake/gallery_render.cmake)
endforeach()
add_custom_target(gallery
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gallery ${gallery_dir}
  ${gallery_commands}
  COMMENT "Rendering the screens to docs/screens"
  VERBATIM)
add_dependencies(gallery qelpack)
