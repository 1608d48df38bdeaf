#!/usr/bin/env bash
# vorn for Python against the C library and Capstone (bench/python_bench.py): builds vorn and
# bench/library_speed.c in build-bench, installs the package into a virtual environment there
# (Debian's python3, seeing Debian's python3-capstone), makes the real-code input in the
# scratch folder as run.sh does, and times. Not part of the test run; about a minute.
#
#   bash bench/python.sh          (ROUNDS=5 by default; BENCH_DIR=/tmp/vorn-bench)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/bench/common.sh"
scratch=${BENCH_DIR:-/tmp/vorn-bench}
rounds=${ROUNDS:-5}
build="$top/build-bench"
python=/usr/bin/python3
[ -x "$python" ] || python=python3

need=()
[ -d /usr/share/vgabios ] || need+=(vgabios)
for pkg in python3-dev python3-venv python3-setuptools python3-wheel python3-capstone python3-dask python3-distributed cmake g++; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
install_missing "${need[@]}"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
make -C "$build" -j4 vorn_library >/dev/null
cc -O2 -I"$top/include" -I"$build/include" "$top/bench/library_speed.c" "$build/libvorn.a" \
   -lstdc++ -o "$build/library_speed"
venv="$build/python-venv"
rm -rf "$venv" "$build/python-build"
"$python" -m venv --system-site-packages "$venv"
VORN_PYTHON_BUILD_DIR="$build/python-build" PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$venv/bin/python" -m pip install --quiet --no-build-isolation "$top/python"

# The real 16-bit code of run.sh, shared with it.
mkdir -p "$scratch"
[ -s "$scratch/real.bin" ] || bash "$top/bench/real_code.sh" "$scratch/real.bin" $((16 << 20))

{
  echo "vorn for Python benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)"
  "$venv/bin/python" "$top/bench/python_bench.py" "$build/library_speed" "$scratch/real.bin" "$rounds"
  echo
  # One process against four workers of a dask LocalCluster (its log to the scratch folder).
  "$venv/bin/python" "$top/bench/python_dask_bench.py" "$scratch/real.bin" "$scratch/corpus" \
    "$rounds" 2>"$scratch/python-dask.log"
} | tee "$scratch/python-results.txt"
