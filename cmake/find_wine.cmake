# Finds the 64-bit Wine loader and sets VORN_WINE64 (in the cache) to it, or leaves it unset.
# Debian's wine64 package keeps the loader off PATH, in /usr/lib/wine; `dpkg -L wine64` finds it
# wherever another release puts it.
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
