#!/usr/bin/env bash
# A large dump through krt-archive pack and extract: checks the result is byte-identical and
# reports the time and peak memory of each side (memory must not grow with the dump).
#   bench/roundtrip_large.sh [BUILD_DIR] [SIZE_GIB]     (defaults: build, 8)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size_gib=${2:-8}
bin=$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/krt-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
need_kb=$((size_gib * 1024 * 1024 * 5 / 2))  # the dump, its archive and the extracted copy
free_kb=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
[ "$free_kb" -gt "$need_kb" ] || { echo "roundtrip_large.sh: not enough free disk" >&2; exit 2; }

"$bin/krt-bench-gen" "$work/dump.bak" $((size_gib * 1024))
/usr/bin/time -f "pack:    %e s, peak %M KiB" \
  "$bin/krt-archive" pack "$work/dump.bak" "$work/a.kbk" --database vindle_bench
/usr/bin/time -f "extract: %e s, peak %M KiB" "$bin/krt-archive" extract "$work/a.kbk" "$work/out.bak"
echo "dump $(stat -c %s "$work/dump.bak") bytes, archive $(stat -c %s "$work/a.kbk") bytes"
cmp "$work/dump.bak" "$work/out.bak" && echo "round trip: byte-identical"
