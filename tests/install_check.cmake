# Installs the build into a staging prefix and checks what lands there:
#   cmake -DBUILD_DIR=<build> -DSTAGE=<prefix> -DSAMPLE=<file> -DMANUAL=<build/vorn.1>
#         -DVERSION=<version> -DC_COMPILER=<cc> [-DPKG_CONFIG=<pkg-config>] [-DCONFIG=<config>]
#         [-DSANITIZE_FLAGS=<flags the library was built with>] [-DSHARED=ON]
#         -P install_check.cmake
# and builds a C program against what was installed, through find_package and pkg-config.
foreach(var BUILD_DIR STAGE SAMPLE MANUAL VERSION C_COMPILER)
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
# The library parts.
if(SHARED)
  set(library lib/libvorn.so.1 lib/libvorn.so)
  # The programs built against the staged library find it there.
  set(ENV{LD_LIBRARY_PATH} "${STAGE}/lib")
else()
  set(library lib/libvorn.a)
endif()
foreach(part include/vorn.h ${library} lib/cmake/vorn/vornConfig.cmake
        lib/cmake/vorn/vornConfigVersion.cmake lib/pkgconfig/vorn.pc share/doc/vorn/copyright
        share/doc/libvorn-dev/copyright)
  if(NOT EXISTS "${STAGE}/${part}")
    message(FATAL_ERROR "${part} is not installed:\n${out}")
  endif()
endforeach()
if(NOT SHARED)
  # Link-time code is readable by the compiler that wrote it alone: none is installed.
  file(STRINGS "${STAGE}/lib/libvorn.a" lto_sections REGEX "[.]gnu[.]lto_" LIMIT_COUNT 1)
  if(lto_sections)
    message(FATAL_ERROR "lib/libvorn.a holds link-time code (${lto_sections})")
  endif()
endif()
file(READ "${STAGE}/share/doc/libvorn-dev/copyright" copyright)
if(NOT copyright MATCHES "License: MIT")
  message(FATAL_ERROR "the copyright file does not name the licence:\n${copyright}")
endif()

# A C program found through find_package lists like the installed command: the sample, inputs of
# random bytes across the input block size, and a large binary.
set(consumer "${STAGE}-consumer")
file(REMOVE_RECURSE "${consumer}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/consumer" -B "${consumer}"
                        "-DCMAKE_PREFIX_PATH=${STAGE}" -DCMAKE_BUILD_TYPE=Release
                        "-DCMAKE_C_FLAGS=${SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZE_FLAGS}"
                COMMAND_ECHO STDOUT RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${consumer}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer does not build with find_package(vorn):\n${out}${err}")
endif()

set(inputs "${SAMPLE}" "${STAGE}/bin/vorn")
foreach(size 1 65553 300000)
  execute_process(COMMAND "${consumer}/write_random" "${consumer}/random-${size}.bin" ${size} ${size}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "write_random failed")
  endif()
  list(APPEND inputs "${consumer}/random-${size}.bin")
endforeach()

# Lists every input with `program` and compares with the installed command's listing.
function(compare_with_command program how)
  foreach(input IN LISTS inputs)
    execute_process(COMMAND "${STAGE}/bin/vorn" "${input}" OUTPUT_FILE "${consumer}/expected.lst"
                    RESULT_VARIABLE rc)
    execute_process(COMMAND "${program}" "${input}" OUTPUT_FILE "${consumer}/listed.lst"
                    RESULT_VARIABLE rc2 ERROR_VARIABLE version)
    if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
      message(FATAL_ERROR "${how}: listing ${input} failed (${rc}, ${rc2})")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${consumer}/expected.lst"
                            "${consumer}/listed.lst" RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${how}: the listing of ${input} differs from the command's")
    endif()
    if(NOT version STREQUAL "vorn ${VERSION}\n")
      message(FATAL_ERROR "${how}: vorn_version() says '${version}', the project is ${VERSION}")
    endif()
  endforeach()
endfunction()
compare_with_command("${consumer}/list_file" "find_package")

# The same program built by hand with the flags of the pkg-config file.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${STAGE}/lib/pkgconfig")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs --static vorn
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --static vorn failed:\n${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags} ${SANITIZE_FLAGS}")
  execute_process(COMMAND "${C_COMPILER}" "${CMAKE_CURRENT_LIST_DIR}/consumer/list_file.c" ${flags}
                          -o "${consumer}/list_file_pc"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer does not build with pkg-config's flags (${flags}):\n${out}${err}")
  endif()
  compare_with_command("${consumer}/list_file_pc" "pkg-config")
else()
  message("vorn-skip: pkg-config is not installed: the pkg-config consumer was not built")
endif()

# Programs built against the 1.1.0 and 1.2.0 headers run unchanged against this library: the
# rows they read field by field are those that the same program built against the current
# header reads, and their listings are the command's.
if(PKG_CONFIG)
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs --static vorn
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags} ${SANITIZE_FLAGS}")
  set(ENV{LD_LIBRARY_PATH} "${STAGE}/lib") # for a shared library
  foreach(build 1.1.0 1.2.0 new)
    set(include_first "")
    if(NOT build STREQUAL "new")
      set(include_first "-I${CMAKE_CURRENT_LIST_DIR}/consumer/vorn-${build}")
    endif()
    foreach(program list_file print_rows)
      execute_process(COMMAND "${C_COMPILER}" ${include_first}
                              "${CMAKE_CURRENT_LIST_DIR}/consumer/${program}.c" ${flags}
                              -o "${consumer}/${program}_${build}"
                      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${program}.c does not build against the ${build} header:\n${out}${err}")
      endif()
    endforeach()
  endforeach()
  foreach(old 1.1.0 1.2.0)
    compare_with_command("${consumer}/list_file_${old}" "the ${old} header")
  endforeach()
  foreach(input IN LISTS inputs)
    foreach(build 1.1.0 1.2.0 new)
      execute_process(COMMAND "${consumer}/print_rows_${build}" "${input}"
                      OUTPUT_FILE "${consumer}/rows_${build}.txt" RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "print_rows built against the ${build} header failed on ${input}")
      endif()
    endforeach()
    foreach(old 1.1.0 1.2.0)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${consumer}/rows_${old}.txt"
                              "${consumer}/rows_new.txt" RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "the rows of ${input} read through the ${old} header differ")
      endif()
    endforeach()
  endforeach()
endif()

file(REMOVE_RECURSE "${STAGE}" "${consumer}")
