#!/usr/bin/env bash
# The library's rows with their instruction records against Capstone's decoder with details
# (bench/records_speed.c), and the listing's instructions a row (callgrind) of this checkout
# against another commit's. Builds in build-bench, makes the real-code input in the scratch
# folder as run.sh does. Not part of the test run; about a minute.
#
#   bash bench/records.sh [BASE_COMMIT]    (ROUNDS=7 by default; BENCH_DIR=/tmp/vorn-bench)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/bench/common.sh"
scratch=${BENCH_DIR:-/tmp/vorn-bench}
rounds=${ROUNDS:-7}
build="$top/build-bench"
base=${1:-}

need=()
[ -d /usr/share/vgabios ] || need+=(vgabios)
for pkg in libcapstone-dev valgrind cmake g++; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
install_missing "${need[@]}"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
make -C "$build" -j4 vorn vorn_library >/dev/null
cc -O2 -I"$top/include" -I"$build/include" "$top/bench/records_speed.c" "$build/libvorn.a" \
   -lstdc++ -lcapstone -o "$build/records_speed"

mkdir -p "$scratch"
[ -s "$scratch/real.bin" ] || bash "$top/bench/real_code.sh" "$scratch/real.bin" $((16 << 20))
head -c $((2 << 20)) "$scratch/real.bin" > "$scratch/real2m.bin"

echo "records, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/records_speed" "$scratch/real.bin" "$rounds"

# Instructions a row of the listing itself: callgrind counts are repeatable.
count() { # VORN -> instructions for the first 2 MiB
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" "$scratch/real2m.bin" 2>&1 >/dev/null |
    sed -n 's/.*I *refs: *//p' | tr -d ,
}
rows=$("$build/vorn" "$scratch/real2m.bin" | grep -c '^')
now=$(count "$build/vorn")
echo "listing, this checkout: $now instructions, $(python3 -c "print(f'{$now / $rows:.1f}')") a row"
if [ -n "$base" ]; then
  old="$build/base"
  rm -rf "$old" && git -C "$top" worktree add -q --detach "$old-src" "$base" 2>/dev/null ||
    git -C "$top" worktree add -q -f --detach "$old-src" "$base"
  cmake -S "$old-src" -B "$old" -DCMAKE_BUILD_TYPE=Release >/dev/null
  make -C "$old" -j4 vorn >/dev/null
  before=$(count "$old/vorn")
  echo "listing, $base: $before instructions, $(python3 -c "print(f'{$before / $rows:.1f}')") a row"
  git -C "$top" worktree remove --force "$old-src"
fi
