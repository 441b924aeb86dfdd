# The gallery: every screen exported as drawn (qelpack screens export) and rendered to
# docs/screens/NN_name.png by ansilove, in the VGA 80x25 font with its ninth pixel column.
# `cmake --build build --target gallery`; not part of ALL, since the pictures live in the
# source tree and are committed.
set(gallery_dir ${CMAKE_SOURCE_DIR}/docs/screens)
set(gallery_pngs)
foreach(source ${QEL_SCREEN_SOURCES})
  get_filename_component(stem ${source} NAME_WE)  # NN_name
  string(SUBSTRING ${stem} 0 2 number)
  math(EXPR id "${number}")
  set(bin ${CMAKE_BINARY_DIR}/gallery/${stem}.bin)
  set(png ${gallery_dir}/${stem}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gallery ${gallery_dir}
    COMMAND qelpack screens export ${id} ${bin} ${QEL_SCREEN_SOURCES}
    COMMAND ${CMAKE_COMMAND} -DBIN=${bin} -DPNG=${png} -DSOURCE=${source}
            -P ${CMAKE_SOURCE_DIR}/cmake/gallery_render.cmake
    DEPENDS qelpack ${QEL_SCREEN_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/gallery_render.cmake
    COMMENT "Rendering ${stem}.png"
    VERBATIM)
  list(APPEND gallery_pngs ${png})
endforeach()
add_custom_target(gallery DEPENDS ${gallery_pngs})
