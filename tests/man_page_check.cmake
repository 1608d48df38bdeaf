# Formats the manual page with every groff warning turned on, and lints it with mandoc where
# that is installed; any message fails the check.
#   cmake -DMANUAL=<man/vorn.1> -P man_page_check.cmake
find_program(GROFF groff)
if(NOT GROFF)
  message("vorn-skip: groff is not installed, the manual page is not checked")
  return()
endif()
execute_process(COMMAND "${GROFF}" -ww -z -man "${MANUAL}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "groff -ww -man ${MANUAL} (${rc}):\n${err}${out}")
endif()

find_program(MANDOC mandoc)
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -Tlint -W warning "${MANUAL}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "mandoc -Tlint ${MANUAL} (${rc}):\n${out}${err}")
  endif()
endif()
