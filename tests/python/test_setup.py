"""setup.py where setuptools cannot make a wheel: a python3 other than Debian's (pyenv's,
python.org's) without the wheel package, whose pip install fails in setuptools' own words."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

# setup.py run as pip's metadata step runs it, with the two homes of bdist_wheel hidden.
WITHOUT_WHEEL = r"""
import runpy, sys
class Hide:
    def find_spec(self, name, path=None, target=None):
        if name in ("wheel", "setuptools.command.bdist_wheel"):
            raise ImportError(name)
sys.meta_path.insert(0, Hide())
sys.argv = ["setup.py"] + sys.argv[1:]
runpy.run_path("setup.py", run_name="__main__")
"""

HINT = "cannot make a wheel: its setuptools has no bdist_wheel command. Install the wheel package"


@pytest.mark.parametrize("command", ["dist_info", "bdist_wheel"])
def test_setup_says_what_to_install_without_bdist_wheel(command, source, work):
    run = subprocess.run([sys.executable, "-c", WITHOUT_WHEEL, command,
                          "--output-dir" if command == "dist_info" else "--dist-dir",
                          str(work / "no-wheel")],
                         cwd=source / "python", stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, env={**os.environ, "VORN_PYTHON_BUILD_DIR": str(work / "nw")})
    assert run.returncode != 0
    assert HINT in run.stderr, run.stderr
    assert "invalid command" not in run.stderr


def test_pip_in_an_environment_without_wheel_shows_the_hint(source, work):
    """The real case where the machine has it: a bare environment of the base interpreter,
    with the pip and setuptools of ensurepip and no wheel package."""
    bare = work / "bare-venv"
    base = getattr(sys, "_base_executable", sys.executable)
    subprocess.run([base, "-m", "venv", "--clear", str(bare)], check=True)
    python = str(bare / "bin" / "python")
    probe = subprocess.run([python, "-c", "import setuptools.command.bdist_wheel"],
                           stderr=subprocess.DEVNULL)
    wheel = subprocess.run([python, "-c", "import wheel"], stderr=subprocess.DEVNULL)
    if probe.returncode == 0 or wheel.returncode == 0:
        pytest.skip("this Python's bare environment can make wheels")
    run = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index",
                          str((source / "python").resolve())], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True,
                         env={**os.environ, "VORN_PYTHON_BUILD_DIR": str(work / "bare-build")})
    assert run.returncode != 0
    assert HINT in run.stdout, run.stdout
