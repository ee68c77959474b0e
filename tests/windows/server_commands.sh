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
