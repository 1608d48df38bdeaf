# Installs the build into a staging prefix and checks what lands there:
#   cmake -DBUILD_DIR=<build> -DSTAGE=<prefix> -DSAMPLE=<file> -DMANUAL=<man/vorn.1>
#         [-DCONFIG=<config>] -P install_check.cmake
foreach(var BUILD_DIR STAGE SAMPLE MANUAL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_check.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${STAGE}")
set(config_args)
if(CONFIG)
  set(config_args --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}" ${config_args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

if(NOT EXISTS "${STAGE}/bin/vorn")
  message(FATAL_ERROR "bin/vorn is not installed:\n${out}")
endif()
if(NOT EXISTS "${STAGE}/share/man/man1/vorn.1")
  message(FATAL_ERROR "share/man/man1/vorn.1 is not installed:\n${out}")
endif()
file(READ "${STAGE}/share/man/man1/vorn.1" installed_page)
file(READ "${MANUAL}" source_page)
if(NOT installed_page STREQUAL source_page)
  message(FATAL_ERROR "the installed manual page differs from ${MANUAL}")
endif()

# The installed program lists the sample from start to end.
execute_process(COMMAND "${STAGE}/bin/vorn" "${SAMPLE}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed bin/vorn exited with ${rc}: ${err}")
endif()
string(FIND "${listing}" "\n0001 0E push cs\n" first_row)
string(FIND "${listing}" "\nThanxx...\n" closing)
if(first_row EQUAL -1 OR closing EQUAL -1)
  message(FATAL_ERROR "installed bin/vorn did not list ${SAMPLE}:\n${listing}")
endif()
file(REMOVE_RECURSE "${STAGE}")
