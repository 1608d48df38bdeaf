# The manual page as built and installed: man/vorn.1.in with the project's version and a date
# in its .TH line, written to VORN_MANUAL. The date is that of the last commit, so that every
# build of one source says the same; SOURCE_DATE_EPOCH, where set, wins, and outside a git
# checkout it is the day of the configuration.
set(VORN_MANUAL ${PROJECT_BINARY_DIR}/vorn.1)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP VORN_MANUAL_DATE "%Y-%m-%d" UTC)
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cd --date=format:%Y-%m-%d
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE VORN_MANUAL_DATE
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vorn_git_result ERROR_QUIET)
  endif()
  if(NOT vorn_git_result EQUAL 0 OR NOT VORN_MANUAL_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
    string(TIMESTAMP VORN_MANUAL_DATE "%Y-%m-%d" UTC)
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/man/vorn.1.in ${VORN_MANUAL} @ONLY)
