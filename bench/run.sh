#!/usr/bin/env bash
# The benchmark: builds vorn in build-bench, installs the tools it is compared with, makes the
# inputs in a scratch folder and times everything there. Not part of the test run.
#
#   bash bench/run.sh              (ROUNDS=5 by default; BENCH_DIR=/tmp/vorn-bench)
#
# Takes about ten minutes, most of it in ndisasm and objdump. The figures go to stdout and to
# $BENCH_DIR/results.txt.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/bench/common.sh"
scratch=${BENCH_DIR:-/tmp/vorn-bench}
rounds=${ROUNDS:-5}
build="$top/build-bench"
mib=$((1 << 20))

need=()
[ -d /usr/share/vgabios ] || need+=(vgabios)
command -v ndisasm >/dev/null || need+=(nasm)
command -v objdump >/dev/null || need+=(binutils)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
install_missing "${need[@]}"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
make -C "$build" -j4 vorn vorn_library >/dev/null
vorn="$build/vorn"
# The library as a program links it: the installed static library, no link-time optimisation.
cc -O2 -I"$top/include" -I"$build/include" "$top/bench/library_speed.c" "$build/libvorn.a" -lstdc++ \
   -o "$build/library_speed"

mkdir -p "$scratch"
cd "$scratch"

[ -s real.bin ] || bash "$top/bench/real_code.sh" real.bin $((16 * mib))
[ -s real256.bin ] || bash "$top/bench/real_code.sh" real256.bin $((256 * mib))
# Uniformly random bytes, the same every time.
[ -s random.bin ] || python3 -c "import random, sys
sys.stdout.buffer.write(random.Random(1).randbytes($((16 * mib))))" > random.bin
# Dense 386-style code from the project's generator (deterministic, so it is made once).
[ -s code.bin ] || python3 "$top/bench/gen_code.py" code.bin $((16 * mib))

{
  echo "vorn benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)"
  echo "ndisasm: $(ndisasm -v 2>&1 | head -n 1)"
  echo "objdump: $(objdump --version | head -n 1)"
  echo
  python3 "$top/bench/bench.py" "$vorn" "$scratch" "$rounds" \
    real=real.bin random=random.bin code=code.bin --rss16 real.bin --rss256 real256.bin
} | tee results.txt

# The library against the command, on the same real code: vorn_list_bytes on the file in
# memory, its blocks dropped, against the command's median to /dev/null.
{
  cmd=$(python3 - "$vorn" "$scratch/real.bin" "$rounds" <<'PY'
import os, statistics, subprocess, sys, time
vorn, path, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
samples = []
for _ in range(rounds + 1):
    start = time.perf_counter()
    subprocess.run([vorn, path], stdout=subprocess.DEVNULL, check=True)
    samples.append(time.perf_counter() - start)
print(f"{statistics.median(samples[1:]):.4f}")
PY
)
  lib=$("$build/library_speed" "$scratch/real.bin" $((rounds * 2 + 1)))
  echo "library: vorn_list_bytes on real code in memory ${lib} s, the command to /dev/null ${cmd} s" \
       "(library/command $(python3 -c "print(f'{$lib / $cmd:.2f}')"))"
} | tee -a results.txt
