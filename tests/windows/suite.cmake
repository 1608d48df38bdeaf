# Runs the cross-built GoogleTest suite of BUILD_DIR under Wine (its ctest reaches Wine
# through CMAKE_CROSSCOMPILING_EMULATOR).
#   cmake -DBUILD_DIR= -DWINE64= -DMINGW_CXX= -DJOBS= -P suite.cmake
if(NOT MINGW_CXX OR NOT WINE64)
  message("vorn-skip: MinGW-w64 (g++-mingw-w64-x86-64-posix) or Wine (wine64) is not "
          "installed, the suite is not run under Wine")
  return()
endif()
if(NOT EXISTS ${BUILD_DIR}/CTestTestfile.cmake)
  message(FATAL_ERROR "${BUILD_DIR} has no tests: windows.build did not build it")
endif()
execute_process(
  COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${BUILD_DIR} -j ${JOBS} --output-on-failure
          --timeout 300
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# The summary and whatever failed; the passing tests are a thousand lines.
string(REGEX MATCHALL "[^\n]*(Failed|Not Run|Timeout|Exception|FAILED|Failure|tests passed|Total Test time)[^\n]*"
       summary "${out}")
string(JOIN "\n" summary ${summary})
message("${summary}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "100% tests passed")
  message(FATAL_ERROR "the cross-built suite failed under Wine (${rc}):\n${out}")
endif()
