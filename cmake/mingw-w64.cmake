# Cross-compiles vorn.exe for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake && cmake --build build-win
# The POSIX thread flavour of the compiler is preferred: its C++ runtime has std::thread, which
# the test suite uses. Every executable is linked statically, so vorn.exe runs on a stock
# Windows with no extra DLL and the tests run under Wine with no DLL search path.
#
# Where Wine is installed, tests and test discovery run through it (CMAKE_CROSSCOMPILING_EMULATOR)
# in the Wine prefix VORN_WINEPREFIX (default: wineprefix/ in the build folder), so that they do
# not depend on ~/.wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(vorn_mingw_triple x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${vorn_mingw_triple}-g++-posix ${vorn_mingw_triple}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${vorn_mingw_triple}-gcc-posix ${vorn_mingw_triple}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${vorn_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${vorn_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

include(${CMAKE_CURRENT_LIST_DIR}/find_wine.cmake)
if(VORN_WINE64)
  if(NOT VORN_WINEPREFIX)
    set(VORN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
  set(VORN_WINEPREFIX ${VORN_WINEPREFIX} CACHE PATH "The Wine prefix of the cross-built tests")
  # No debug chatter, and no offer to install Mono or Gecko when the prefix is made.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${VORN_WINEPREFIX}
      WINEDLLOVERRIDES=mscoree,mshtml= ${VORN_WINE_COMMAND})
endif()
