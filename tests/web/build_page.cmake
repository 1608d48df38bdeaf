# Builds the page with emscripten: emcmake, then the build, in BUILD_DIR.
#   cmake -DSOURCE_DIR=<top> -DBUILD_DIR=<dir> -DJOBS=<n> -P build_page.cmake
find_program(EMCMAKE emcmake)
if(NOT EMCMAKE)
  # An old page must not be tested in place of one that cannot be built.
  file(REMOVE "${BUILD_DIR}/page/index.html")
  message("vorn-skip: emscripten is not installed (Debian: emscripten), the page is not built")
  return()
endif()
execute_process(COMMAND "${EMCMAKE}" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
                        -DCMAKE_BUILD_TYPE=Release
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "emcmake cmake failed (${rc})")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --parallel ${JOBS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the page's build failed (${rc})")
endif()
if(NOT EXISTS "${BUILD_DIR}/page/index.html")
  message(FATAL_ERROR "the build left no ${BUILD_DIR}/page/index.html")
endif()
