# One step of the Python suite (see CMakeLists.txt here), with Debian's python3, or the python3
# on PATH where there is no /usr/bin/python3.
#   cmake -DSTEP=install|suite|wheel|types -DSOURCE_DIR=<top> -DWORK=<folder> -DVORN=<vorn>
#         -DAPI_DUMP=<api_dump> -P run_python_step.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../find_test_python.cmake)
if(NOT python)
  message("vorn-skip: python3 is not installed, so vorn for Python is not tested")
  return()
endif()

# Prints "vorn-skip: WHY" and ends the step unless `code` runs without error in `interpreter`.
macro(need interpreter code why)
  execute_process(COMMAND "${interpreter}" -c "${code}" RESULT_VARIABLE need_rc
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT need_rc EQUAL 0)
    message("vorn-skip: ${why}, so vorn for Python is not tested (python.${STEP})")
    return()
  endif()
endmacro()

macro(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE run_rc)
  if(NOT run_rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${run_rc})")
  endif()
endmacro()

# The same, its output shown only when it fails.
macro(run_quiet what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE run_rc OUTPUT_VARIABLE run_out ERROR_VARIABLE run_out)
  if(NOT run_rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${run_rc}):\n${run_out}")
  endif()
endmacro()

need("${python}" "import os, sysconfig; assert os.path.exists(os.path.join(sysconfig.get_paths()['include'], 'Python.h'))"
     "Python's headers are missing (Debian: python3-dev)")
need("${python}" "import venv, ensurepip" "venv is missing (Debian: python3-venv)")
need("${python}" "import setuptools, wheel" "setuptools or wheel is missing (Debian: python3-setuptools python3-wheel)")

# Nothing is fetched: no index, no check for a newer pip.
set(ENV{PIP_NO_INDEX} 1)
set(ENV{PIP_DISABLE_PIP_VERSION_CHECK} 1)
set(ENV{VORN_PYTHON_WERROR} 1)
set(venv "${WORK}/venv")
set(venv_python "${venv}/bin/python")

if(STEP STREQUAL "install")
  # As the README says: a virtual environment that sees Debian's packages (setuptools, pytest),
  # and pip without build isolation.
  # From nothing: setuptools would keep objects whose headers have changed.
  file(REMOVE_RECURSE "${venv}" "${WORK}/build")
  set(ENV{VORN_PYTHON_BUILD_DIR} "${WORK}/build")
  run("python3 -m venv" "${python}" -m venv --system-site-packages "${venv}")
  run_quiet("pip install" "${venv_python}" -m pip install --quiet --no-build-isolation "${SOURCE_DIR}/python")
elseif(STEP STREQUAL "suite")
  need("${venv_python}" "import pytest" "pytest is missing (Debian: python3-pytest)")
  run("pytest" "${venv_python}" -m pytest -q -p no:cacheprovider "${SOURCE_DIR}/tests/python"
      --vorn "${VORN}" --api-dump "${API_DUMP}" --source "${SOURCE_DIR}" --work "${WORK}/scratch")
elseif(STEP STREQUAL "wheel")
  need("${python}" "import build" "build is missing (Debian: python3-build)")
  file(REMOVE_RECURSE "${WORK}/dist" "${WORK}/wheel-build" "${WORK}/sdist-tree")
  # The README's command, in the source tree.
  set(ENV{VORN_PYTHON_BUILD_DIR} "${WORK}/wheel-build")
  run_quiet("python3 -m build --wheel" "${python}" -m build --no-isolation --wheel
            --outdir "${WORK}/dist/tree" "${SOURCE_DIR}/python")
  # The source distribution, unpacked away from the source tree, builds a wheel of its own.
  run_quiet("python3 -m build --sdist" "${python}" -m build --no-isolation --sdist
            --outdir "${WORK}/dist/sdist" "${SOURCE_DIR}/python")
  file(GLOB sdists "${WORK}/dist/sdist/vorn-*.tar.gz")
  file(ARCHIVE_EXTRACT INPUT ${sdists} DESTINATION "${WORK}/sdist-tree")
  file(GLOB sdist_tree "${WORK}/sdist-tree/vorn-*")
  set(ENV{VORN_PYTHON_BUILD_DIR} "${WORK}/sdist-build")
  run_quiet("python3 -m build --wheel from the source distribution" "${python}" -m build
            --no-isolation --wheel --outdir "${WORK}/dist/from-sdist" "${sdist_tree}")
  foreach(kind tree from-sdist)
    file(GLOB wheels "${WORK}/dist/${kind}/vorn-*.whl")
    list(LENGTH wheels count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "python3 -m build made ${count} wheels (${kind}): ${wheels}")
    endif()
    # A fresh environment with nothing but the wheel in it.
    set(wheel_venv "${WORK}/wheel-venv-${kind}")
    file(REMOVE_RECURSE "${wheel_venv}")
    run("python3 -m venv" "${python}" -m venv "${wheel_venv}")
    run("pip install of the wheel (${kind})" "${wheel_venv}/bin/python" -m pip install --quiet ${wheels})
    run("the wheel's check (${kind})" "${wheel_venv}/bin/python"
        "${SOURCE_DIR}/tests/python/wheel_check.py" "${VORN}" "${SOURCE_DIR}")
  endforeach()
elseif(STEP STREQUAL "types")
  need("${python}" "import mypy" "mypy is missing (Debian: python3-mypy)")
  run("mypy --strict" "${python}" -m mypy --strict --cache-dir "${WORK}/mypy-cache"
      --python-executable "${venv_python}" "${SOURCE_DIR}/tests/python/typing_use.py")
else()
  message(FATAL_ERROR "unknown step ${STEP}")
endif()
