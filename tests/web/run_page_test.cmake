# Runs one group of page_test.py with Debian's python3 (the one python3-selenium is installed
# for), or the python3 on PATH where there is no /usr/bin/python3.
#   cmake -DSCRIPT=page_test.py -DPAGE=<dir> -DVORN=<vorn> -DSAMPLE=<file> -DVERSION=<x.y.z>
#         -DGROUP=<name> -P run_page_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../find_test_python.cmake)
if(NOT python)
  message("vorn-skip: python3 is not installed, the page is not tested")
  return()
endif()
execute_process(COMMAND "${python}" "${SCRIPT}" --page "${PAGE}" --vorn "${VORN}"
                        --sample "${SAMPLE}" --version "${VERSION}" --group "${GROUP}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "page_test.py --group ${GROUP} failed (${rc})")
endif()
