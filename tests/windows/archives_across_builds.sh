#!/usr/bin/env bash
# Archives carried between the builds: packed by the Linux krt-archive and read back by the
# Windows one under Wine, and the other way round; the dump comes back byte for byte and both
# read the same header, a database name with Polish letters included, in a file whose name
# has them too.
source "$(dirname "$0")/lib.sh"
database="Zakład_Łódź_ąęśćżźń"
# Not a whole number of cipher blocks or buffers: the tail's padding is crossed too.
head -c 3000017 /dev/urandom >dump.bak

step "Linux pack, Windows inspect, verify and extract"
linux_archive pack dump.bak "kopia-Łódź.kbk" --database "$database" --date "2026-12-17 01:02:03"
expect_code 0 "Linux pack"
linux_archive inspect "kopia-Łódź.kbk"
linux_header=$out
expect_in "$linux_header" "database: $database" "Linux inspect"
win_archive inspect "$(winpath "kopia-Łódź.kbk")"
expect_code 0 "Windows inspect of the Linux archive"
[ "$out" = "$linux_header" ] || fail "the builds read the header differently:
Linux:
$linux_header
Windows:
$out"
win_archive verify "$(winpath "kopia-Łódź.kbk")"
expect_code 0 "Windows verify of the Linux archive"
win_archive verify "$(winpath "kopia-Łódź.kbk")" --password wrong
expect_code 4 "Windows verify of the Linux archive with a wrong password"
win_archive extract "$(winpath "kopia-Łódź.kbk")" "$(winpath "z-linuksa-żółw.bak")"
expect_code 0 "Windows extract of the Linux archive"
cmp dump.bak "z-linuksa-żółw.bak" || fail "the Windows build extracted other bytes than the Linux build packed"

step "Windows pack, Linux inspect, verify and extract"
win_archive pack "$(winpath dump.bak)" "$(winpath "kopia-Gdańsk.kbk")" --database "$database" \
  --kind access --db-version 3.2.0.5 --date "2026-12-17 04:05:06"
expect_code 0 "Windows pack"
win_archive inspect "$(winpath "kopia-Gdańsk.kbk")"
windows_header=$out
linux_archive inspect "kopia-Gdańsk.kbk"
expect_code 0 "Linux inspect of the Windows archive"
[ "$out" = "$windows_header" ] || fail "the builds read the header differently:
Windows:
$windows_header
Linux:
$out"
expect_in "$out" "kind: access" "Linux inspect of the Windows archive"
expect_in "$out" "database: $database" "Linux inspect of the Windows archive"
expect_in "$out" "date: 2026-12-17 04:05:06" "Linux inspect of the Windows archive"
linux_archive verify "kopia-Gdańsk.kbk"
expect_code 0 "Linux verify of the Windows archive"
linux_archive extract "kopia-Gdańsk.kbk" "z-windowsa-żółw.bak"
expect_code 0 "Linux extract of the Windows archive"
cmp dump.bak "z-windowsa-żółw.bak" || fail "the Linux build extracted other bytes than the Windows build packed"
echo "archives cross between the builds both ways"
