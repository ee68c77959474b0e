#!/usr/bin/env bash
# Whole-pipeline bench: our backup and restore against gzip, pigz and igzip + openssl on the
# same data in the same run. Reports MB/s (dump bytes per second), archive/dump ratio, peak
# memory, and how many times faster ours is than each shell pipeline.
#   bench/pipeline.sh [BUILD_DIR] [SIZE_MB] [DATA]     (defaults: build, 600, dump)
# DATA: "dump" for the generated database-like dump, "sqlite" for a real SQLite fleet database
# of about SIZE_MB (bench/make_fleet_db.py), or the path of a file to use as it is.
# KRT_WINDOWS_ARCHIVE naming the Windows build's krt-archive.exe adds its pack and extract under
# Wine (in the Wine prefix WINEPREFIX names, else Wine's default one), and Wine's start-up alone.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size_mb=${2:-600}
data=${3:-dump}
here=$(cd "$(dirname "$0")" && pwd)
bin=$build/bin
for tool in krt-archive krt-bench-gen krt-bench-jobfiles krt-bench-jobs; do
  [ -x "$bin/$tool" ] || { echo "pipeline.sh: $bin/$tool is missing; build it first" >&2; exit 2; }
done
for tool in gzip pigz igzip openssl python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "pipeline.sh: $tool is missing (scripts/setup)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/krt-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
dump=$work/dump.bak

case $data in
  dump)
    echo "Generating a ${size_mb} MiB database-like dump..."
    "$bin/krt-bench-gen" "$dump" "$size_mb" ;;
  sqlite)
    echo "Generating a ${size_mb} MiB SQLite fleet database..."
    python3 "$here/make_fleet_db.py" "$dump" "$size_mb" ;;
  *) cp "$data" "$dump" ;;
esac
dump_bytes=$(stat -c %s "$dump")
cat "$dump" >/dev/null  # every contender starts with the dump in the page cache

# openssl gets the same kind of key our archives use; the IV is given, no key derivation.
key=$(printf 'bench-pass' | openssl sha1 -binary | head -c 16 | od -An -tx1 | tr -d ' \n')
iv=00000000000000000000000000000000

printf '\n%-34s %10s %9s %8s %12s\n' "pipeline" "MB/s" "seconds" "ratio" "peak MiB"
# run NAME OUTPUT COMMAND...: COMMAND is a shell line whose processes are each started under
# "T" (GNU time writing its peak into a file of its own); peaks of a pipe are summed, as its
# processes run side by side.
run() {
  local name=$1 out=$2 line=$3
  rm -f "$work"/peak.*
  # What earlier runs left for the disk is written first, so no run waits for another's data.
  sync
  local start end
  start=$(date +%s.%N)
  T() { local f; f=$(mktemp "$work/peak.XXXXXX"); /usr/bin/time -f %M -o "$f" "$@"; }
  export -f T
  export work
  bash -c "set -o pipefail; $line"
  end=$(date +%s.%N)
  local peak_kb
  peak_kb=$(cat "$work"/peak.* | awk '{s += $1} END {print s}')
  local ratio="-"
  [ -n "$out" ] && ratio=$(awk -v a="$(stat -c %s "$out")" -v b="$dump_bytes" 'BEGIN {printf "%.4f", a / b}')
  awk -v n="$name" -v b="$dump_bytes" -v s="$start" -v e="$end" -v r="$ratio" -v p="$peak_kb" \
    'BEGIN {printf "%-34s %10.1f %9.2f %8s %12.1f\n", n, b / 1e6 / (e - s), e - s, r, p / 1024}'
  awk -v n="$name" -v s="$start" -v e="$end" 'BEGIN {printf "%s\t%.3f\n", n, e - s}' >> "$work/times"
}
# speedup OURS THEIRS: how many times faster the first named run was than the second.
speedup() {
  awk -F '\t' -v a="$1" -v b="$2" '$1 == a {x = $2} $1 == b {y = $2}
    END {printf "  %-30s vs %-34s %6.2fx\n", a, b, y / x}' "$work/times"
}

export bin dump key iv
run "backup  krt-archive pack" "$work/a.kbk" \
  'T "$bin/krt-archive" pack "$dump" "$work/a.kbk" --database vindle_bench'
run "backup  gzip -1 | openssl enc" "$work/g.enc" \
  'T gzip -1 -c "$dump" | T openssl enc -aes-128-cbc -K $key -iv $iv > "$work/g.enc"'
run "backup  pigz -1 -z | openssl enc" "$work/p.enc" \
  'T pigz -1 -z -c "$dump" | T openssl enc -aes-128-cbc -K $key -iv $iv > "$work/p.enc"'
run "backup  igzip -1 | openssl enc" "$work/i.enc" \
  'T igzip -1 -c "$dump" | T openssl enc -aes-128-cbc -K $key -iv $iv > "$work/i.enc"'
# krt-archive and the jobs flush what they write to the disk before they end; the same for igzip.
run "backup  igzip -1 | openssl, synced" "$work/i.enc" \
  'T igzip -1 -c "$dump" | T openssl enc -aes-128-cbc -K $key -iv $iv > "$work/i.enc" && sync "$work/i.enc"'
run "backup  jobs (Access mode)" "$work/j.kbk" \
  'T "$bin/krt-bench-jobs" backup "$dump" "$work/j.kbk" "$work"'
# The targets' yardsticks: ISA-L compressing on every core with its output dropped (the floor of
# pack) and inflating on one core with its output dropped.
run "floor   igzip -1 -T cores > null" "" \
  'T igzip -1 -T "$(nproc)" -c "$dump" > /dev/null'
igzip -1 -c "$dump" > "$work/i.gz"
run "restore igzip -d > null (one core)" "" \
  'T igzip -d -c "$work/i.gz" > /dev/null'
run "restore krt-archive extract" "" \
  'T "$bin/krt-archive" extract "$work/a.kbk" "$work/r1.bak"'
run "restore openssl enc -d | gzip -d" "" \
  'T openssl enc -d -aes-128-cbc -K $key -iv $iv < "$work/g.enc" | T gzip -d -c > "$work/r2.bak"'
run "restore openssl enc -d | pigz -d" "" \
  'T openssl enc -d -aes-128-cbc -K $key -iv $iv < "$work/p.enc" | T pigz -d -z -c > "$work/r3.bak"'
run "restore openssl enc -d | igzip -d" "" \
  'T openssl enc -d -aes-128-cbc -K $key -iv $iv < "$work/i.enc" | T igzip -d -c > "$work/r5.bak"'
run "restore openssl -d | igzip -d, synced" "" \
  'T openssl enc -d -aes-128-cbc -K $key -iv $iv < "$work/i.enc" | T igzip -d -c > "$work/r5.bak" && sync "$work/r5.bak"'
run "restore jobs (Access mode)" "" \
  'T "$bin/krt-bench-jobs" restore "$work/j.kbk" "$work/r4.bak" "$work"'
# The I/O floor of a restore: the dump's bytes written and synced, nothing computed.
run "floor   cat dump > file, synced" "" \
  'T cat "$dump" > "$work/c.bak" && sync "$work/c.bak"'
rm -f "$work/c.bak"
windows=${KRT_WINDOWS_ARCHIVE:-}
if [ -n "$windows" ]; then
  export windows WINEDEBUG=-all
  run "Wine    krt-archive.exe --version" "" 'T wine "$windows" --version > /dev/null'
  run "backup  krt-archive.exe pack (Wine)" "$work/w.kbk" \
    'T wine "$windows" pack "Z:$dump" "Z:$work/w.kbk" --database vindle_bench'
  run "restore krt-archive.exe extract (Wine)" "" \
    'T wine "$windows" extract "Z:$work/w.kbk" "Z:$work/r6.bak"'
fi
echo
echo "Times faster:"
for ours in "backup  krt-archive pack" "backup  jobs (Access mode)"; do
  for theirs in "gzip -1 | openssl enc" "pigz -1 -z | openssl enc" "igzip -1 | openssl enc" \
    "igzip -1 | openssl, synced"; do
    speedup "$ours" "backup  $theirs"
  done
done
speedup "backup  krt-archive pack" "floor   igzip -1 -T cores > null"
speedup "restore krt-archive extract" "restore igzip -d > null (one core)"
speedup "restore krt-archive extract" "floor   cat dump > file, synced"
if [ -n "$windows" ]; then
  speedup "backup  krt-archive.exe pack (Wine)" "backup  krt-archive pack"
  speedup "restore krt-archive.exe extract (Wine)" "restore krt-archive extract"
fi
for ours in "restore krt-archive extract" "restore jobs (Access mode)"; do
  for theirs in "openssl enc -d | gzip -d" "openssl enc -d | pigz -d" "openssl enc -d | igzip -d" \
    "openssl -d | igzip -d, synced"; do
    speedup "$ours" "restore $theirs"
  done
done
rs="r1 r2 r3 r4 r5"
[ -z "$windows" ] || rs="$rs r6"
for r in $rs; do
  cmp -s "$dump" "$work/$r.bak" || { echo "pipeline.sh: $r.bak differs from the dump" >&2; exit 1; }
done
rm -f "$work"/r?.bak "$work"/*.enc "$work"/*.kbk "$work"/i.gz

echo
echo "Each file stage on its own (dump -> .tmp -> .tmp.enc -> archive and back):"
/usr/bin/time -f "peak memory: %M KiB" "$bin/krt-bench-jobfiles" "$dump" "$work"
