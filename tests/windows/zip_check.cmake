# Makes the zip in BUILD_DIR (cpack -G ZIP) and checks it: exactly vorn.exe, README.txt,
# LICENSE.txt and vorn.txt in vorn-VERSION-win64/; the three texts ASCII with CR LF line ends;
# README.txt the one for Windows users, LICENSE.txt that of the sources, vorn.txt the manual
# page of VERSION as plain text; vorn.exe linked statically (no DLL beyond the system's) and,
# under Wine, listing the sample as the native vorn does.
#   cmake -DSOURCE_DIR= -DBUILD_DIR= -DVERSION= -DMINGW_CXX= -DOBJDUMP= -DWINE64= -DSETARCH= -DWINEPREFIX=
#         -DNATIVE= -DSAMPLE= -P zip_check.cmake
if(NOT MINGW_CXX)
  message("vorn-skip: MinGW-w64 is not installed (Debian: g++-mingw-w64-x86-64-posix), "
          "no zip is made")
  return()
endif()

set(name vorn-${VERSION}-win64)
file(REMOVE ${BUILD_DIR}/${name}.zip)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS ${BUILD_DIR}/${name}.zip)
  message(FATAL_ERROR "cpack -G ZIP in ${BUILD_DIR} (${rc}) made no ${name}.zip:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${BUILD_DIR}/${name}.zip
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$") # folders
list(SORT entries)
set(expected ${name}/LICENSE.txt ${name}/README.txt ${name}/vorn.exe ${name}/vorn.txt)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${name}.zip holds\n  ${entries}\ninstead of\n  ${expected}")
endif()

set(unpacked ${BUILD_DIR}/zip-check)
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${BUILD_DIR}/${name}.zip
                WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${name}.zip does not unpack (${rc})")
endif()
set(dir ${unpacked}/${name})

# Texts that `type` shows right under code page 437 and any Notepad reads: ASCII, CR LF. Read
# as bytes, since file(READ) takes CR LF for LF.
foreach(text README.txt LICENSE.txt vorn.txt)
  file(READ ${dir}/${text} hex HEX)
  string(REGEX REPLACE "(..)" " \\1" bytes "${hex}")
  string(REPLACE " 0d 0a" "" lone "${bytes}")
  if(bytes MATCHES " [89a-f].| 0[0-8bcef]| 1.| 7f" OR lone MATCHES " 0[ad]"
     OR NOT bytes MATCHES " 0d 0a$")
    message(FATAL_ERROR "${text} in the zip is not ASCII text with CR LF line ends")
  endif()
  file(READ ${dir}/${text} ${text})
endforeach()

file(READ ${SOURCE_DIR}/LICENSE license)
if(NOT LICENSE.txt STREQUAL license)
  message(FATAL_ERROR "LICENSE.txt in the zip is not the LICENSE of the sources")
endif()
# For Windows users: what it is, how it runs, the statuses, PowerShell; nothing to build.
foreach(says "^vorn ${VERSION} for Windows\n" "\n    vorn.exe FILE  " "\n    vorn.exe FILE > FILE.lst"
        "\n    255  " "column 30" "cmd /c \"vorn.exe FILE > FILE.lst\"" "PowerShell 7.4")
  if(NOT README.txt MATCHES "${says}")
    message(FATAL_ERROR "README.txt in the zip does not say ${says}:\n${README.txt}")
  endif()
endforeach()
if(README.txt MATCHES "cmake|\\./build|make |\\.md\\)|\\]\\(")
  message(FATAL_ERROR "README.txt in the zip holds build commands or links:\n${README.txt}")
endif()

string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT vorn.txt MATCHES "^VORN\\(1\\)" OR NOT vorn.txt MATCHES "\nSYNOPSIS\n +vorn file\n"
   OR NOT vorn.txt MATCHES "Thanxx" OR NOT vorn.txt MATCHES "\nvorn ${version_pattern} +[0-9-]+ +VORN\\(1\\)"
   OR NOT vorn.txt MATCHES "V\\.Beta")
  message(FATAL_ERROR "vorn.txt is not the manual page of ${VERSION} as text:\n${vorn.txt}")
endif()
string(ASCII 8 backspace)
string(ASCII 27 escape)
if(vorn.txt MATCHES "[${backspace}${escape}]")
  message(FATAL_ERROR "vorn.txt holds overstrikes or escape sequences")
endif()

if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${dir}/vorn.exe OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
  string(REPLACE "DLL Name: " "" dlls "${dlls}")
  set(system_dlls KERNEL32.dll msvcrt.dll)
  set(others ${dlls})
  list(REMOVE_ITEM others ${system_dlls})
  if(NOT rc EQUAL 0 OR NOT dlls OR others)
    message(FATAL_ERROR "vorn.exe needs the DLLs ${dlls}; only ${system_dlls} come with Windows")
  endif()
  message("vorn.exe needs only ${dlls}")
endif()

if(NOT WINE64)
  message("vorn-skip: Wine is not installed (Debian: wine64), the zipped vorn.exe is not run")
  return()
endif()
execute_process(COMMAND ${NATIVE} ${SAMPLE} OUTPUT_FILE ${unpacked}/native.txt)
include(${CMAKE_CURRENT_LIST_DIR}/wine_command.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env WINEDEBUG=-all WINEPREFIX=${WINEPREFIX}
          WINEDLLOVERRIDES=mscoree,mshtml= ${wine} ${dir}/vorn.exe ${SAMPLE}
  OUTPUT_FILE ${unpacked}/wine.txt RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${unpacked}/native.txt
                ${unpacked}/wine.txt RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  message(FATAL_ERROR "the zipped vorn.exe (status ${rc}) lists ${SAMPLE} otherwise than vorn")
endif()
