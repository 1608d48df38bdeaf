# Runs one test file of the npm package with `node --test`, or reports why it cannot.
#   cmake -DTEST=<file> -DVORN=<vorn> -DTARBALL=<tgz> -DPACKAGE=<dir> -DSCRATCH=<dir>
#         -DCASES=<dir> -DSAMPLE=<file> -DAPI_DUMP=<exe> -DVERSION=<x.y.z> -P run_npm_test.cmake
find_program(EMCMAKE emcmake)
find_program(NODE node)
find_program(NPM npm)
if(NOT EMCMAKE)
  message("vorn-skip: emscripten is not installed (Debian: emscripten), the npm package is not built")
  return()
endif()
if(NOT NODE OR NOT NPM)
  message("vorn-skip: Node or npm is not installed (Debian: nodejs npm), the npm package is not tested")
  return()
endif()
if(NOT EXISTS "${TARBALL}")
  message(FATAL_ERROR "the page's build made no ${TARBALL}")
endif()
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "VORN=${VORN}" "VORN_TARBALL=${TARBALL}"
          "VORN_PACKAGE=${PACKAGE}" "VORN_SCRATCH=${SCRATCH}" "VORN_CASES=${CASES}"
          "VORN_SAMPLE=${SAMPLE}" "VORN_API_DUMP=${API_DUMP}" "VORN_VERSION=${VERSION}"
          "${NODE}" --test "${TEST}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "node --test ${TEST} failed (${rc})")
endif()
