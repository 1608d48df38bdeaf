# Keeps one Wine server up for the prefix while the Wine tests run:
#   cmake -DWINESERVER= -DWINE64= [-DSETARCH=] -DWINEPREFIX= -DACTION=start|stop -P wineserver.cmake
# Each Wine process connects to the prefix's server and, when none runs, starts one that exits a
# few seconds after its last client has gone. A process that starts while that server is going
# away loses its connection ("recvmsg: Connection reset by peer") and ends with status 1 before
# the program runs, so the suite starts a persistent server first and stops it at the end.
if(NOT WINESERVER OR NOT EXISTS "${WINEPREFIX}")
  message("vorn-skip: no Wine server or no prefix: nothing to keep up")
  return()
endif()
set(ENV{WINEPREFIX} "${WINEPREFIX}")
# A server left from the prefix's set-up goes first; -k waits until it has gone.
execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND "${WINESERVER}" -w OUTPUT_QUIET ERROR_QUIET)
if(ACTION STREQUAL "start")
  # The server puts itself in the background; its output must not hold the test's pipes open.
  execute_process(COMMAND sh -c "exec \"$0\" -p </dev/null >/dev/null 2>&1" "${WINESERVER}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${WINESERVER} -p failed (${rc})")
  endif()
  # The prefix's services start with the first process and live as long as the server: started
  # here with no output of their own, they cannot hold the pipes of a later test open.
  include(${CMAKE_CURRENT_LIST_DIR}/wine_command.cmake)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                          sh -c "exec \"$@\" wineboot </dev/null >/dev/null 2>&1" sh ${wine}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wineboot under the persistent server failed (${rc})")
  endif()
endif()
