# Configures and builds vorn.exe and its tests (VORN_TESTS=ON) in BUILD_DIR with the MinGW-w64 toolchain file,
# warnings as errors, then starts the Wine prefix once (the first start makes it, which takes
# a while) with a run of vorn.exe that must print the banner and usage and end with 255.
#   cmake -DSOURCE_DIR= -DBUILD_DIR= -DWINEPREFIX= -DWINE64= -DSETARCH= -DMINGW_CXX= -DJOBS= -P build.cmake
if(NOT MINGW_CXX)
  message("vorn-skip: MinGW-w64 is not installed (Debian: g++-mingw-w64-x86-64-posix), "
          "vorn.exe is not built")
  return()
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}
          --toolchain ${SOURCE_DIR}/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
          -DVORN_WERROR=ON -DVORN_TESTS=ON -DVORN_WINEPREFIX=${WINEPREFIX} -DVORN_WINE64=${WINE64}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring ${BUILD_DIR} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} -j ${JOBS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building ${BUILD_DIR} failed (${rc})")
endif()
message("built ${BUILD_DIR}/vorn.exe")

if(NOT WINE64)
  message("vorn-skip: Wine is not installed (Debian: wine64), vorn.exe is built but not run")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/wine_command.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${WINEPREFIX}
          WINEDLLOVERRIDES=mscoree,mshtml= ${wine} ${BUILD_DIR}/vorn.exe
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 255 OR NOT out MATCHES "Usage :  unsigned char")
  message(FATAL_ERROR "vorn.exe under Wine: status ${rc}, output:\n${out}\n${err}")
endif()
message("vorn.exe runs under ${WINE64} in ${WINEPREFIX}")
