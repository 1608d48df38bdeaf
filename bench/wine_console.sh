#!/usr/bin/env bash
# vorn.exe on a console: Wine inside a detached tmux session (120 x 50), whose pane is the
# console, against the same listing written to a file and the native vorn in the same
# terminal. Not part of the test run.
#
#   bash bench/wine_console.sh [BUILD]     (BUILD: a configured build folder, default build)
#
# BUILD's Wine tests make vorn.exe and console_run.exe (ctest -R windows.build builds them).
# Each run goes once for warm-up, then ROUNDS times (default 3); medians in seconds, timed by
# the pane's shell around the command, so Wine's start (twice for console_run) is in them.
# Inputs in BENCH_DIR (default /tmp/vorn-bench-wine): 100,000 random bytes and 16 MiB of
# real code (bench/real_code.sh). OLD_EXE, where set, is a vorn.exe of another commit timed
# on the small input alike (the console listing before this work took half a minute there);
# ONLY_OLD=1 times that alone.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
scratch=${BENCH_DIR:-/tmp/vorn-bench-wine}
rounds=${ROUNDS:-3}
win="$build/tests/windows/build-win"
wine=$(sed -n 's/^VORN_WINE64:FILEPATH=//p' "$build/CMakeCache.txt")
[ -x "$win/vorn.exe" ] && [ -x "$win/console_run.exe" ] && [ -n "$wine" ] ||
  { echo "no vorn.exe, console_run.exe or Wine in $build: run ctest -R windows.build there" >&2; exit 1; }
setarch -R true 2>/dev/null && wine="setarch -R $wine"

mkdir -p "$scratch"
cd "$scratch"
[ -s small.bin ] || python3 -c "import random, sys
sys.stdout.buffer.write(random.Random(100000).randbytes(100000))" > small.bin
[ -s real.bin ] || bash "$top/bench/real_code.sh" real.bin $((16 << 20))

export WINEPREFIX="$build/tests/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LANG=C.UTF-8 LC_ALL=C.UTF-8
socket="$scratch/tmux.sock"
# The seconds COMMAND takes in a fresh pane, by the pane's own clock.
in_pane() {
  rm -f took
  tmux -u -S "$socket" -f /dev/null new-session -d -x 120 -y 50 -s bench \
    "s=\$(date +%s.%N); $1; e=\$(date +%s.%N); echo \"\$s \$e\" > took.part; mv took.part took; exec sleep 600"
  while [ ! -s took ]; do
    tmux -S "$socket" has-session -t bench 2>/dev/null ||
      { echo "the pane ended before the command did: $1" >&2; exit 1; }
    sleep 0.05
  done
  tmux -S "$socket" kill-server
  awk '{printf "%.3f\n", $2 - $1}' took
}
median() {
  local samples=()
  in_pane "$1" >/dev/null
  for _ in $(seq "$rounds"); do samples+=("$(in_pane "$1")"); done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

if [ -n "${ONLY_OLD:-}" ]; then inputs=(); else inputs=(small.bin real.bin); fi
rows() { echo $(( $("$build/vorn" "$1" | wc -l) - 5 )); }
echo "vorn.exe on a console under $($wine --version) in tmux $(tmux -V | cut -d' ' -f2)," \
     "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, median of $rounds"
printf '| input | rows | %s | %s | %s | %s | %s | %s |\n' "to a file" "console, VT off before" \
  "console, VT on" "console, rows composed" "native vorn in tmux" "console/file (VT off)"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
for input in "${inputs[@]}"; do
  file=$(median "$wine $win/vorn.exe $input > listing.txt")
  off=$(median "$wine $win/console_run.exe 437 plain $win/vorn.exe $input")
  on=$(median "$wine $win/console_run.exe 437 vt $win/vorn.exe $input")
  composed=$(median "$wine $win/console_run.exe 437 compose $input")
  native=$(median "$build/vorn $input")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$input" "$(rows "$input")" "$file" "$off" \
    "$on" "$composed" "$native" "$(awk -v a="$off" -v b="$file" 'BEGIN {printf "%.1fx", a / b}')"
done
if [ -n "${OLD_EXE:-}" ]; then
  echo "OLD_EXE on small.bin: VT off before $(median "$wine $win/console_run.exe 437 plain $OLD_EXE small.bin")," \
       "VT on $(median "$wine $win/console_run.exe 437 vt $OLD_EXE small.bin")"
fi
