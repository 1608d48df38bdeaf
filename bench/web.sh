#!/usr/bin/env bash
# The page's speed beside the native program: builds vorn in build-bench (Release) and the page
# in build-bench-web (emscripten), makes the inputs of run.sh in the same scratch folder (kept
# and shared with it) and times both on them in headless Chromium. Not part of the test run.
#
#   bash bench/web.sh              (ROUNDS=5 by default; BENCH_DIR=/tmp/vorn-bench)
#
# Takes a few minutes. The figures go to stdout and to $BENCH_DIR/web-results.txt.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/bench/common.sh"
scratch=${BENCH_DIR:-/tmp/vorn-bench}
rounds=${ROUNDS:-5}
mib=$((1 << 20))

need=()
[ -d /usr/share/vgabios ] || need+=(vgabios)
command -v emcmake >/dev/null || need+=(emscripten node-acorn)
command -v chromium >/dev/null || need+=(chromium)
command -v chromedriver >/dev/null || need+=(chromium-driver)
/usr/bin/python3 -c 'import selenium' 2>/dev/null || need+=(python3-selenium)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
install_missing "${need[@]}"

mkdir -p "$scratch"
cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-bench" -j4 --target vorn >/dev/null
build_web "$top" "$scratch/web-build.log"

cd "$scratch"
# The inputs of run.sh: the VGA BIOS images repeated, random bytes, dense generated code.
if [ ! -s real.bin ]; then
  images=$(find /usr/share/vgabios -maxdepth 1 -type f -name '*.bin' | sort)
  cat $images > real.bin.one
  : > real.bin.tmp
  while [ "$(stat -c %s real.bin.tmp)" -lt $((16 * mib)) ]; do cat real.bin.one >> real.bin.tmp; done
  rm -f real.bin.one
  mv real.bin.tmp real.bin
fi
[ -s random.bin ] || python3 -c "import random, sys
sys.stdout.buffer.write(random.Random(1).randbytes($((16 * mib))))" > random.bin
[ -s code.bin ] || python3 "$top/bench/gen_code.py" code.bin $((16 * mib))

{
  echo "vorn page benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m)"
  /usr/bin/python3 "$top/bench/web_bench.py" "$top/build-bench/vorn" "$top/build-bench-web/page" \
    "$scratch" "$rounds" real=real.bin random=random.bin code=code.bin
} | tee web-results.txt
