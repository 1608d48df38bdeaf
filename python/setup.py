"""Builds vorn's Python package: the extension module vorn._vorn, with the listing core's
sources compiled in, over the C API of include/vorn.h.

The version is read from the project's top CMakeLists.txt and the list of core sources from
src/core_sources.txt, which CMake reads too, so that each is kept in one place; the version
header that CMake writes from cmake/vorn_version.h.in is written here the same way, into the
build folder.

    pip install --no-build-isolation ./python
    python3 -m build --no-isolation --wheel python
    python3 -m build --no-isolation python          (a source distribution, and a wheel from it)

VORN_PYTHON_WERROR=1 in the environment turns the compiler's warnings into errors, and
VORN_PYTHON_BUILD_DIR=FOLDER builds there instead of in python/build (the test suite's way of
keeping the source tree clean).
"""

import os
import re
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
# In the source tree the core is the tree above this folder; a source distribution carries a
# copy of what the build reads of it in vorn-core/.
PACKED_CORE = "vorn-core"
TOP = os.path.join(HERE, PACKED_CORE)
if not os.path.exists(os.path.join(TOP, "CMakeLists.txt")):
    TOP = os.path.dirname(HERE)
CMAKE_LISTS = os.path.join(TOP, "CMakeLists.txt")
CORE_SOURCES_LIST = os.path.join("src", "core_sources.txt")


def read_cmake_lists():
    try:
        with open(CMAKE_LISTS, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        sys.exit(f"setup.py: {CMAKE_LISTS}: {e.strerror}; the package is built from the vorn "
                 "source tree, whose python/ folder this is, or from its source distribution")


def project_version(text):
    match = re.search(r"\bproject\s*\(\s*vorn\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", text)
    if not match:
        sys.exit(f"setup.py: no project(vorn VERSION x.y.z) in {CMAKE_LISTS}")
    return tuple(int(part) for part in match.groups())


def core_sources():
    """src/core_sources.txt: one path a line from the core's top, # starting a comment line."""
    try:
        with open(os.path.join(TOP, CORE_SOURCES_LIST), encoding="utf-8") as f:
            lines = [line.strip() for line in f]
    except OSError as e:
        sys.exit(f"setup.py: {os.path.join(TOP, CORE_SOURCES_LIST)}: {e.strerror}")
    sources = [line for line in lines if line and not line.startswith("#")]
    if not sources:
        sys.exit(f"setup.py: no sources listed in {os.path.join(TOP, CORE_SOURCES_LIST)}")
    return sources


def here_relative(path):
    """A path from the core's top as setuptools wants it: relative to this folder, with /."""
    return os.path.relpath(os.path.join(TOP, path), HERE).replace(os.sep, "/")


def has_bdist_wheel():
    """Whether setuptools can make a wheel: it has bdist_wheel itself from 70.1 on, from the
    wheel package before."""
    for module in ("setuptools.command.bdist_wheel", "wheel.bdist_wheel"):
        try:
            __import__(module)
            return True
        except ImportError:
            pass
    return False


# pip (its metadata step, dist_info) and python -m build need bdist_wheel; without it setuptools
# says only "invalid command 'bdist_wheel'". Debian's python3 has it from python3-wheel; another
# python3 (pyenv's, a python.org build) may have neither the wheel package nor a setuptools new
# enough to carry it.
NEEDS_WHEEL = {"bdist_wheel", "dist_info", "editable_wheel"}
if NEEDS_WHEEL.intersection(sys.argv[1:]) and not has_bdist_wheel():
    sys.exit(f"setup.py: {sys.executable} cannot make a wheel: its setuptools "
             "has no bdist_wheel command. Install the wheel package for it (Debian's python3: "
             "apt install python3-wheel; another python3: python3 -m pip install wheel, or "
             "setuptools 70.1 or later), or build with Debian's /usr/bin/python3.")

CMAKE_TEXT = read_cmake_lists()
VERSION = project_version(CMAKE_TEXT)
VERSION_STRING = "%d.%d.%d" % VERSION
CORE_SOURCES = core_sources()
# The module's own files, by concern (vorn_module.cpp makes the module of them); their headers
# ship in the source distribution by MANIFEST.in.
MODULE_SOURCES = ["src/" + name for name in (
    "vorn_module.cpp", "arguments.cpp", "listing.cpp", "streams.cpp", "row.cpp", "rows.cpp",
    "pickling.cpp", "command.cpp")]
MODULE_HEADERS = ["src/module.hpp", "src/row.hpp"]
# The command itself, for python -m vorn: src/cli/program.cpp over the system's side of the
# command line, as the vorn command builds it (Windows: its files without the console).
if os.name == "nt":
    COMMAND_SOURCES = ["src/cli/program.cpp", "src/cli/windows_files.cpp",
                       "src/cli/windows_text.cpp"]
    # As src/cli/CMakeLists.txt compiles them.
    COMMAND_MACROS = [(name, None) for name in
                      ("UNICODE", "_UNICODE", "WIN32_LEAN_AND_MEAN", "NOMINMAX")]
else:
    COMMAND_SOURCES = ["src/cli/program.cpp", "src/cli/posix_files.cpp"]
    COMMAND_MACROS = []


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


class SourceDistribution(sdist):
    """Adds vorn-core/: the top CMakeLists.txt, the version header's template, the list of the
    core's sources, the public header and the folders of those sources, so that the package
    builds on its own."""

    def make_release_tree(self, base_dir, files):
        # The core's sources as the extension names them (../src/...) would land beside the
        # tree, not in it: they go into vorn-core/ below.
        inside = [f for f in files if not os.path.normpath(f).startswith(os.pardir)]
        super().make_release_tree(base_dir, inside)
        folders = {"include", "src/cli"} | {os.path.dirname(source) for source in CORE_SOURCES}
        copies = ["CMakeLists.txt", os.path.join("cmake", "vorn_version.h.in"), CORE_SOURCES_LIST]
        for folder in sorted(folders):
            for name in sorted(os.listdir(os.path.join(TOP, folder))):
                if os.path.isfile(os.path.join(TOP, folder, name)):
                    copies.append(os.path.join(folder, name))
        for path in copies:
            target = os.path.join(base_dir, PACKED_CORE, path)
            self.mkpath(os.path.dirname(target))
            self.copy_file(os.path.join(TOP, path), target)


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
            sources=MODULE_SOURCES
            + [here_relative(path) for path in CORE_SOURCES + COMMAND_SOURCES],
            depends=MODULE_HEADERS,
            define_macros=COMMAND_MACROS,
            include_dirs=[here_relative("include"), here_relative("src")],
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExtension, "sdist": SourceDistribution},
)
