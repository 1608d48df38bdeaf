# The README's library example, built and run as a user would:
#   cmake -DREADME=<README.md> -DINCLUDE=<include dir> -DBUILT_INCLUDE=<the build's include dir>
#         -DLIBRARY=<libvorn.a> -DC_COMPILER=<cc>
#         -DWORK=<scratch dir> [-DSANITIZE_FLAGS=<flags>] -P readme_library_check.cmake
# Its program must build, exit 0 and print the rows that the text after it names.
file(READ "${README}" readme)
string(FIND "${readme}" "## Using vorn as a library" section)
if(section EQUAL -1)
  message(FATAL_ERROR "README.md has no section 'Using vorn as a library'")
endif()
string(SUBSTRING "${readme}" ${section} -1 readme)
string(FIND "${readme}" "```c\n" start)
string(FIND "${readme}" "\n```\n" end)
if(start EQUAL -1 OR end LESS start)
  message(FATAL_ERROR "no ```c block in the library section")
endif()
math(EXPR start "${start} + 5")
math(EXPR length "${end} - ${start} + 1")
string(SUBSTRING "${readme}" ${start} ${length} program)
string(SUBSTRING "${readme}" ${end} 400 after)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/example.c" "${program}")
separate_arguments(sanitize UNIX_COMMAND "${SANITIZE_FLAGS}")
execute_process(COMMAND "${C_COMPILER}" -std=c99 -Wall -Wextra -Werror ${sanitize}
                        "-I${INCLUDE}" "-I${BUILT_INCLUDE}" "${WORK}/example.c" "${LIBRARY}" -lstdc++ -o "${WORK}/example"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's example does not build:\n${out}${err}")
endif()
get_filename_component(library_dir "${LIBRARY}" DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${library_dir}") # for a shared library
execute_process(COMMAND "${WORK}/example" RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the README's example exited with ${rc}")
endif()
# "prints the banner, `row`, `row` and the closing line"
string(REGEX MATCHALL "`[0-9a-f][0-9a-f][0-9a-f][0-9a-f] [^`]+`" rows "${after}")
if(NOT rows)
  message(FATAL_ERROR "the text after the example names no row")
endif()
foreach(row IN LISTS rows)
  string(REPLACE "`" "" row "${row}")
  string(FIND "${listing}" "\n${row}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the example does not print '${row}':\n${listing}")
  endif()
endforeach()
if(NOT listing MATCHES "^\n-\\*-\\*=\\)> Vorn" OR NOT listing MATCHES "\nThanxx\\.\\.\\.\n$")
  message(FATAL_ERROR "the example does not print the banner and closing line:\n${listing}")
endif()
file(REMOVE_RECURSE "${WORK}")
