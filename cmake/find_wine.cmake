# Finds the 64-bit Wine loader and sets VORN_WINE64 (in the cache) to it, or leaves it unset.
# Debian's wine64 package keeps the loader off PATH, in /usr/lib/wine; `dpkg -L wine64` finds it
# wherever another release puts it.
#
# Also sets VORN_SETARCH to setarch where it may turn address-space randomisation off, else to
# "", and VORN_WINE_COMMAND to the command that starts Wine: `setarch -R wine64`, or wine64. Debian's Wine comes without its preloader, which would keep the addresses that Windows
# programs expect free before anything else is mapped; with randomisation on, the loader's heap
# now and then starts just below 0x7ffe0000, Wine cannot map the shared user data there and ends
# with status 1 before the program runs (its message hidden by WINEDEBUG=-all): about one start
# in 5,000. `setarch -R` gives every start the same layout, in which the heap stays far below.
if(NOT VORN_WINE64)
  find_program(vorn_wine64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH
               NO_CACHE)
  if(NOT vorn_wine64)
    find_program(vorn_dpkg dpkg NO_CACHE)
    if(vorn_dpkg)
      execute_process(COMMAND ${vorn_dpkg} -L wine64 OUTPUT_VARIABLE vorn_wine_files
                      ERROR_QUIET RESULT_VARIABLE vorn_dpkg_result)
      if(vorn_dpkg_result EQUAL 0 AND vorn_wine_files MATCHES "(^|\n)([^\n]*/wine64)(\n|$)")
        set(vorn_wine64 ${CMAKE_MATCH_2})
      endif()
    endif()
  endif()
  if(NOT vorn_wine64)
    find_program(vorn_wine64 NAMES wine64 wine NO_CACHE)
  endif()
  if(vorn_wine64)
    set(VORN_WINE64 ${vorn_wine64} CACHE FILEPATH "The Wine loader that runs vorn.exe and its tests")
  endif()
endif()

set(VORN_SETARCH "")
if(VORN_WINE64 AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
  find_program(vorn_setarch setarch NO_CACHE)
  if(vorn_setarch)
    execute_process(COMMAND ${vorn_setarch} -R true RESULT_VARIABLE vorn_setarch_result
                    OUTPUT_QUIET ERROR_QUIET)
    if(vorn_setarch_result EQUAL 0)
      set(VORN_SETARCH ${vorn_setarch})
    endif()
  endif()
  if(NOT VORN_SETARCH)
    message(WARNING "`setarch -R` cannot turn address-space randomisation off here (util-linux "
                    "missing, or the personality call forbidden): about one Wine start in "
                    "5,000 will fail with status 1 and the Wine tests will fail now and then")
  endif()
endif()
set(VORN_WINE_COMMAND ${VORN_WINE64})
if(VORN_SETARCH)
  set(VORN_WINE_COMMAND ${VORN_SETARCH} -R ${VORN_WINE64})
endif()
