#!/usr/bin/env bash
# The npm package's command against the native vorn (bench/npm_bench.py): builds vorn in
# build-bench (Release) and the package in build-bench-web (emscripten), installs the tarball
# into a scratch project, makes the inputs of run.sh in the same scratch folder (kept and
# shared with it) and times both writing to a file; rows() against iced-x86 (installed from npm
# into the scratch folder). Not part of the test run; a few minutes.
#
#   bash bench/npm.sh             (ROUNDS=5 by default; BENCH_DIR=/tmp/vorn-bench)
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$top/bench/common.sh"
scratch=${BENCH_DIR:-/tmp/vorn-bench}
rounds=${ROUNDS:-5}
mib=$((1 << 20))

need=()
[ -d /usr/share/vgabios ] || need+=(vgabios)
command -v emcmake >/dev/null || need+=(emscripten node-acorn)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
install_missing "${need[@]}"

mkdir -p "$scratch"
cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-bench" -j4 --target vorn >/dev/null
build_web "$top" "$scratch/npm-build.log"
version=$(sed -n 's/^project(vorn VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
project="$scratch/npm-project"
rm -rf "$project"
mkdir -p "$project"
echo '{"private":true}' > "$project/package.json"
(cd "$project" && npm install --offline --no-audit --no-fund --silent --cache "$scratch/npm-cache" \
   "$top/build-bench-web/npm/vorn-$version.tgz")

# iced-x86 for the rows benchmark, in a project of the scratch folder's own (never the package's).
if [ ! -d "$scratch/npm-iced/node_modules/iced-x86" ]; then
  mkdir -p "$scratch/npm-iced"
  echo '{"private":true}' > "$scratch/npm-iced/package.json"
  (cd "$scratch/npm-iced" && npm install --no-audit --no-fund --silent --cache "$scratch/npm-cache" \
     iced-x86)
fi

cd "$scratch"
[ -s real.bin ] || bash "$top/bench/real_code.sh" real.bin $((16 * mib))
[ -s random.bin ] || python3 -c "import random, sys
sys.stdout.buffer.write(random.Random(1).randbytes($((16 * mib))))" > random.bin
[ -s code.bin ] || python3 "$top/bench/gen_code.py" code.bin $((16 * mib))

{
  echo "vorn for JavaScript benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -m), node $(node --version)"
  python3 "$top/bench/npm_bench.py" "$top/build-bench/vorn" "$project" "$scratch" "$rounds" \
    real=real.bin random=random.bin code=code.bin
} | tee npm-results.txt
