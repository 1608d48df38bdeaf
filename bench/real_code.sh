#!/usr/bin/env bash
# Real 16-bit code: the real-mode VGA BIOS images of Debian's vgabios, each once (the links
# name the same files), concatenated until the total reaches MIN_BYTES.
#   bash bench/real_code.sh OUTPUT MIN_BYTES
set -euo pipefail
images=$(find /usr/share/vgabios -maxdepth 1 -type f -name '*.bin' | sort)
[ -n "$images" ] || { echo "bench: no VGA BIOS images in /usr/share/vgabios" >&2; exit 1; }
tmp="$1.tmp"
cat $images > "$tmp.one"
: > "$tmp"
while [ "$(stat -c %s "$tmp")" -lt "$2" ]; do cat "$tmp.one" >> "$tmp"; done
rm -f "$tmp.one"
mv "$tmp" "$1"
