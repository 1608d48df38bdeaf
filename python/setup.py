"""Builds vorn's Python package: the extension module vorn._vorn, with the listing core's
sources compiled in, over the C API of include/vorn.h.

The version and the list of core sources are read from the project's top CMakeLists.txt, so
that they are kept in one place; the version header that CMake writes from
cmake/vorn_version.h.in is written here the same way, into the build folder.

    pip install --no-build-isolation ./python
    python3 -m build --no-isolation --wheel python

VORN_PYTHON_WERROR=1 in the environment turns the compiler's warnings into errors, and
VORN_PYTHON_BUILD_DIR=FOLDER builds there instead of in python/build (the test suite's way of
keeping the source tree clean).
"""

import os
import re
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CMAKE_LISTS = os.path.join(TOP, "CMakeLists.txt")


def read_cmake_lists():
    try:
        with open(CMAKE_LISTS, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        sys.exit(f"setup.py: {CMAKE_LISTS}: {e.strerror}; the package is built from the vorn "
                 "source tree, whose python/ folder this is")


def project_version(text):
    match = re.search(r"\bproject\s*\(\s*vorn\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if not match:
        sys.exit(f"setup.py: no project(vorn VERSION x.y.z) in {CMAKE_LISTS}")
    return tuple(int(part) for part in match.groups())


def core_sources(text):
    match = re.search(r"\bset\s*\(\s*vorn_core_sources\b([^)]*)\)", text)
    if not match:
        sys.exit(f"setup.py: no set(vorn_core_sources ...) in {CMAKE_LISTS}")
    words = re.sub(r"#[^\n]*", "", match.group(1)).split()
    # Paths relative to this folder, as setuptools wants them.
    return ["../" + word for word in words]


CMAKE_TEXT = read_cmake_lists()
VERSION = project_version(CMAKE_TEXT)
VERSION_STRING = "%d.%d.%d" % VERSION


def write_version_header(folder):
    """cmake/vorn_version.h.in with the substitutions of CMake's configure_file(@ONLY)."""
    with open(os.path.join(TOP, "cmake", "vorn_version.h.in"), encoding="utf-8") as f:
        text = f.read()
    values = {
        "PROJECT_VERSION_MAJOR": str(VERSION[0]),
        "PROJECT_VERSION_MINOR": str(VERSION[1]),
        "PROJECT_VERSION_PATCH": str(VERSION[2]),
        "PROJECT_VERSION": VERSION_STRING,
    }
    text = re.sub(r"@(\w+)@", lambda m: values.get(m.group(1), ""), text)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "vorn_version.h")
    # Left alone when unchanged, so that nothing is rebuilt for it.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class BuildExtension(build_ext):
    def build_extensions(self):
        generated = os.path.join(os.path.abspath(self.build_temp), "include")
        write_version_header(generated)
        compiler = self.compiler
        if compiler.compiler_type == "unix":
            # -fwrapv from Python's own flags costs the core's loops; the core does not rely
            # on wrapping signed arithmetic.
            for attribute in ("compiler_so", "compiler_cxx", "compiler"):
                flags = getattr(compiler, attribute, None)
                if flags:
                    setattr(compiler, attribute, [f for f in flags if f != "-fwrapv"])
        for extension in self.extensions:
            extension.include_dirs.append(generated)
            if compiler.compiler_type == "unix":
                extension.extra_compile_args += [
                    "-std=c++20", "-O3", "-fvisibility=hidden", "-Wall", "-Wextra"]
                if os.environ.get("VORN_PYTHON_WERROR") == "1":
                    extension.extra_compile_args.append("-Werror")
            elif compiler.compiler_type == "msvc":
                extension.extra_compile_args += ["/std:c++20", "/O2", "/utf-8"]
        compile_in_parallel(compiler)
        super().build_extensions()


def compile_in_parallel(compiler):
    """The core's sources compiled side by side (setuptools compiles one at a time), at most
    VORN_PYTHON_JOBS (default: the number of processors, up to 6) at once."""
    jobs = int(os.environ.get("VORN_PYTHON_JOBS", min(os.cpu_count() or 1, 6)))
    if jobs <= 1:
        return
    from concurrent.futures import ThreadPoolExecutor

    one_by_one = compiler.compile

    def compile(sources, *args, **kwargs):
        with ThreadPoolExecutor(jobs) as pool:
            parts = pool.map(lambda source: one_by_one([source], *args, **kwargs), sources)
            return [name for part in parts for name in part]

    compiler.compile = compile


BUILD_DIR = os.environ.get("VORN_PYTHON_BUILD_DIR")
OPTIONS = {}
if BUILD_DIR:
    os.makedirs(BUILD_DIR, exist_ok=True)
    OPTIONS = {"build": {"build_base": BUILD_DIR}, "egg_info": {"egg_base": BUILD_DIR}}

setup(
    version=VERSION_STRING,
    options=OPTIONS,
    ext_modules=[
        Extension(
            "vorn._vorn",
            sources=["src/vorn_module.cpp"] + core_sources(CMAKE_TEXT),
            include_dirs=["../include", "../src"],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExtension},
)
