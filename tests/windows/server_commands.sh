#!/usr/bin/env bash
# krt-archive.exe's server commands under Wine against the stand-in the host runs (Wine's odbc32
# -> unixODBC -> FreeTDS), and archives of one build restored by the other. KRT_STANDIN_STATE
# is the host stand-in's folder (port file); its login is sa with KRT_DB_PASSWORD.
source "$(dirname "$0")/lib.sh"
port=$(cat "$KRT_STANDIN_STATE/port")
server="127.0.0.1,$port"
mkdir -p archive work state linux-work
folders=(--work-folder "$(winpath work)" --archive-folder "$(winpath archive)"
         --state-folder "$(winpath state)")

step "backup --verify by the Windows build"
win_archive backup --server "$server" --database vindle --login sa "${folders[@]}" --verify --json
expect_code 0 "Windows backup"
expect_in "$out" '"outcome":"success"' "Windows backup's summary"
expect_in "$out" '"verified":true' "Windows backup's summary"
archives=(archive/bck*.kbk)
[ ${#archives[@]} = 1 ] && [ -f "${archives[0]}" ] || fail "the backup made no single archive: $(ls archive)"
windows_archive=${archives[0]}
[ -z "$(ls work)" ] || fail "the backup left files in the working folder: $(ls work)"

step "test-restore and restore --as by the Windows build"
# Names of this run's own: the server outlives one run of the test (ctest --repeat).
restored=vindle_Win_$$
win_archive test-restore "$(winpath "$windows_archive")" --server "$server" --login sa \
  --work-folder "$(winpath work)" --state-folder "$(winpath state)"
expect_code 0 "Windows test-restore"
win_archive restore "$(winpath "$windows_archive")" --server "$server" --login sa --as "$restored" \
  --work-folder "$(winpath work)" --state-folder "$(winpath state)"
expect_code 0 "Windows restore --as"
win_archive restore "$(winpath "$windows_archive")" --server "$server" --login sa --as "$restored" \
  --work-folder "$(winpath work)" --state-folder "$(winpath state)"
expect_code 15 "Windows restore --as onto the database it made"
expect_in "$err" "$restored" "the refusal"

step "status by the Windows build reads its run record"
win_archive status --archive-folder "$(winpath archive)" --state-folder "$(winpath state)" --max-age 1
expect_code 0 "Windows status"
expect_in "$out" "vindle" "Windows status"
[ -f state/runs.jsonl ] || fail "no run record in state/"

step "the second copy to a Z: folder and to a UNC-looking path by the Windows build"
mkdir -p far-z far-unc
unc='\\?\'"$(winpath far-unc)"
copies=(--copy-to "$(winpath far-z)" --copy-to "$unc")
win_archive backup --server "$server" --database vindle --login sa "${folders[@]}" "${copies[@]}"
expect_code 0 "Windows backup with two places"
for name in $(cd archive && ls bck*.kbk); do
  for place in far-z far-unc; do
    cmp -s "archive/$name" "$place/$name" || fail "$place lacks $name or holds other bytes: $(ls $place)"
  done
done
[ -z "$(ls far-z far-unc | grep -F .part-)" ] || fail "a copy left its temporary: $(ls far-z far-unc)"
newest=$(cd archive && ls bck*.kbk | sort | tail -1)
for place in far-z far-unc; do
  printf 'half a copy' >"$place/$newest.part-Q7x2Lm0a"
  printf 'the user'"'"'s' >"$place/x.kbk.part"
done
win_archive backup --server "$server" --database vindle --login sa "${folders[@]}" "${copies[@]}"
expect_code 0 "Windows backup after a killed copy"
expect_in "$out" "removed what earlier runs left: $newest.part-Q7x2Lm0a" "the summary"
for place in far-z far-unc; do
  [ ! -e "$place/$newest.part-Q7x2Lm0a" ] || fail "the unfinished copy stays at $place"
  [ -f "$place/x.kbk.part" ] || fail "the user's x.kbk.part went from $place"
  [ "$(ls archive | grep -c '^bck.*\.kbk$')" = "$(ls $place | grep -c '^bck.*\.kbk$')" ] ||
    fail "$place does not hold what archive/ holds: $(ls $place)"
done
win_archive status --archive-folder "$(winpath archive)" --state-folder "$(winpath state)"
expect_code 0 "Windows status with two places"
for place in "$(winpath far-z)" "$unc"; do
  grep -F "copy at $place: newest" <<<"$out" | grep -qF "none missing; last copy succeeded" ||
    fail "Windows status does not show $place whole: $out"
done
win_archive test-restore "$newest" --from "$unc" --server "$server" --login sa \
  --work-folder "$(winpath work)" --state-folder "$(winpath state)"
expect_code 0 "Windows test-restore from the UNC-looking place"

step "a wrong password is refused with the server's answer"
KRT_DB_PASSWORD=wrong win_archive backup --server "$server" --database vindle --login sa "${folders[@]}"
expect_code 6 "Windows backup with a wrong password"
expect_in "$err" "Login failed for user 'sa'" "the refusal"

step "the Linux build restores the Windows build's archive"
linux_archive verify "$windows_archive"
expect_code 0 "Linux verify of the Windows backup"
linux_archive restore "$windows_archive" --server "$server" --login sa --as "vindle_FromWindows_$$" \
  --work-folder "$PWD/linux-work" --state-folder "$PWD/state"
expect_code 0 "Linux restore of the Windows backup"

step "the Windows build restores the Linux build's archive"
mkdir -p linux-archive
linux_archive backup --server "$server" --database vindle_Nord --login sa --work-folder "$PWD/linux-work" \
  --archive-folder "$PWD/linux-archive" --state-folder "$PWD/state"
expect_code 0 "Linux backup"
linux_archives=(linux-archive/bck*.kbk)
win_archive restore "$(winpath "${linux_archives[0]}")" --server "$server" --login sa \
  --as "vindle_FromLinux_$$" --work-folder "$(winpath work)" --state-folder "$(winpath state)"
expect_code 0 "Windows restore of the Linux backup"
echo "the Windows build backs up and restores through Wine's ODBC; archives restore across builds"
