# Renders the manual page as plain ASCII text with CR LF line ends, for readers that have no
# man: `type` under any code page and any Notepad read it. The banner's é, which ASCII lacks,
# becomes e. No overstrikes, escape sequences or hyphenated line ends.
#   cmake -DGROFF=<groff> -DMANUAL=<vorn.1> -DOUTPUT=<vorn.txt> -P manual_text.cmake
set(preamble "${OUTPUT}.tr")
file(WRITE "${preamble}" ".char \\('e e\n")
execute_process(COMMAND "${GROFF}" -man -Tascii -rHY=0 -P-cbou "${preamble}" "${MANUAL}"
                OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_VARIABLE err)
file(REMOVE "${preamble}")
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff could not render ${MANUAL} (${rc}): ${err}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
