# Checks that the manual page as built names the project's version and a date in its .TH line,
# formats it with every groff warning turned on, and lints it with mandoc where that is
# installed; any message fails the check.
#   cmake -DMANUAL=<build/vorn.1> -DVERSION=<version> -P man_page_check.cmake
file(STRINGS "${MANUAL}" title REGEX "^\\.TH ")
string(REPLACE "." "\\." version "${VERSION}")
if(NOT title MATCHES "^\\.TH VORN 1 [0-9][0-9][0-9][0-9]-[01][0-9]-[0-3][0-9] \"vorn ${version}\" \"User Commands\"$")
  message(FATAL_ERROR "${MANUAL} has the title line\n  ${title}\nnot one of vorn ${VERSION} with a date")
endif()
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
