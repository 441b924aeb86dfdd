# The screen archive's rules shared by the Linux and the Windows build.

# The source that defines ARCHIVE_SIZE, generated at `out` from the real length of `archive`.
function(qel_archive_size_source archive out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=${archive} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/archive_size.cmake
    DEPENDS ${archive} ${CMAKE_SOURCE_DIR}/cmake/archive_size.cmake
    COMMENT "Measuring the screen archive"
    VERBATIM)
endfunction()

# qel.exe is the program's image with the screen archive appended directly behind it: the rule
# that makes it and the target `qel_exe` that builds it (not `qel`: that is the runner's file). Sets QEL_EXE in the caller's scope.
function(qel_append_archive image archive)
  set(exe ${CMAKE_BINARY_DIR}/qel.exe)
  add_custom_command(
    OUTPUT ${exe}
    COMMAND sh -c "cat \"$1\" \"$2\" > \"$3.tmp\" && chmod 755 \"$3.tmp\" && mv \"$3.tmp\" \"$3\""
            append $<TARGET_FILE:${image}> ${archive} ${exe}
    DEPENDS ${image} ${archive}
    COMMENT "Appending the screen archive to qel.exe"
    VERBATIM)
  add_custom_target(qel_exe ALL DEPENDS ${exe})
  set(QEL_EXE ${exe} PARENT_SCOPE)
endfunction()
