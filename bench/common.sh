# Sourced by the benchmark scripts: installing what they compare with, and the builds they time.

# Installs the Debian packages named, running apt-get update first only if an install fails.
install_missing() {
  [ $# -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y "$@" >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y "$@" >/dev/null; }
}

# The page and the npm package in build-bench-web (emscripten), Release; emcmake reports its
# configure line on stderr, so the output goes to the log LOG, shown if the build fails.
build_web() { # TOP LOG
  { emcmake cmake -S "$1" -B "$1/build-bench-web" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$1/build-bench-web" -j4; } >"$2" 2>&1 || { cat "$2" >&2; exit 1; }
}
