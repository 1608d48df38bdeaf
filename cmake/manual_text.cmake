# Renders the manual page as plain UTF-8 text, without overstrikes or escape sequences and
# without hyphenated line ends, for readers that have no man.
#   cmake -DGROFF=<groff> -DMANUAL=<man/vorn.1> -DOUTPUT=<vorn.txt> -P manual_text.cmake
execute_process(COMMAND "${GROFF}" -man -Tutf8 -rHY=0 -P-cbou "${MANUAL}"
                OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "groff could not render ${MANUAL} (${rc}): ${err}")
endif()
