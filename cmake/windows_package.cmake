# The zip for Windows: `cpack -G ZIP` (or plain `cpack`) in the build folder writes
# vorn-<version>-win64.zip, whose folder vorn-<version>-win64/ holds vorn.exe, README.txt (for
# Windows users, from docs/windows/README.txt.in), LICENSE.txt and the manual page as text
# (vorn.txt, rendered by groff at build time). The three texts are ASCII with CR LF line ends,
# which `type` shows right under any code page and any Notepad reads. It is the component
# `windows` alone: the library, header and CMake and pkg-config files that `cmake --install`
# also puts in place are for building against, not for this zip. Left out of a plain
# `cmake --install`, which puts vorn.exe in bin/ as on other systems.
install(TARGETS vorn RUNTIME DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
configure_file(docs/windows/README.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
foreach(text README.txt LICENSE.txt)
  file(READ ${PROJECT_BINARY_DIR}/${text} content)
  if(content MATCHES "[^\t\r\n -~]")
    message(FATAL_ERROR "${text} of the Windows zip holds a character that is not ASCII")
  endif()
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .
        COMPONENT windows EXCLUDE_FROM_ALL)

find_program(VORN_GROFF groff)
if(VORN_GROFF)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/vorn.txt
    COMMAND ${CMAKE_COMMAND} -DGROFF=${VORN_GROFF} -DMANUAL=${VORN_MANUAL}
            -DOUTPUT=${PROJECT_BINARY_DIR}/vorn.txt -P ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    DEPENDS ${VORN_MANUAL} ${PROJECT_SOURCE_DIR}/cmake/manual_text.cmake
    COMMENT "Rendering the manual page as text (vorn.txt)" VERBATIM)
  add_custom_target(vorn_manual_text ALL DEPENDS ${PROJECT_BINARY_DIR}/vorn.txt)
  install(FILES ${PROJECT_BINARY_DIR}/vorn.txt DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
else()
  message(WARNING "groff is not installed: the zip will lack the manual page (vorn.txt)")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_FILE_NAME vorn-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
set(CPACK_COMPONENT_WINDOWS_DISPLAY_NAME "vorn for Windows")
# Everything in the one folder, not under the /usr of the Debian packages.
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
