# Renders one text-mode image (-DBIN, 80 x 25 character/attribute pairs) to -DPNG with ansilove.
# Looked up when the gallery is built, so installing ansilove needs no new cmake run.
find_program(ANSILOVE ansilove)
if(NOT ANSILOVE)
  message(FATAL_ERROR "The gallery needs ansilove, a renderer of text-mode art: "
                      "apt-get install -y ansilove")
endif()
# -t bin: a raw text-mode image; -c 80: its width; -f 80x25: the VGA code page 437 font;
# -b 9: the ninth pixel column, which repeats the eighth for the line and block glyphs; -i for a
# screen of bright backgrounds (its source -DSOURCE says so), which qel.exe shows with the blink
# off.
file(STRINGS ${SOURCE} bright REGEX "^backgrounds bright$")
set(ice)
if(bright)
  set(ice -i)
endif()
execute_process(
  COMMAND ${ANSILOVE} -q -t bin -c 80 -f 80x25 -b 9 ${ice} -o ${PNG} ${BIN}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ansilove could not render ${BIN} (status ${status})")
endif()
