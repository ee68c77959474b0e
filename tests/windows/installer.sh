#!/usr/bin/env bash
# The installer under Wine: a silent install into a folder of the build's prefix, the installed
# krt-archive.exe runs and reads an archive, a second install keeps the installation's own
# deployment file, and the silent uninstall removes what was installed and nothing else.
# KRT_INSTALLER is KRT-<version>-setup.exe, KRT_VERSION the version it installs;
# KRT_WINDOW_PROGRAM=1 when it carries the window program krt.exe and the Qt files it needs.
source "$(dirname "$0")/lib.sh"
[ -f "$KRT_INSTALLER" ] || fail "no installer at $KRT_INSTALLER (scripts/build-windows makes it)"
folder='C:\KRT-installer-test'
host_folder=$WINEPREFIX/drive_c/KRT-installer-test
rm -rf "$host_folder"
installed_exe="$folder\\krt-archive.exe"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KRT'

step "silent install into $folder"
# /D= takes the rest of the command line as it is: no quotes, so no blanks in a test's folder.
win "$KRT_INSTALLER" /S "/D=$folder"
expect_code 0 "the installer"
wineserver -w
for file in krt-archive.exe kervolund-deploy.ini uninstall.exe; do
  [ -f "$host_folder/$file" ] || fail "$file is not installed: $(ls "$host_folder" 2>&1)"
done
expect_in "$(cat "$host_folder/kervolund-deploy.ini")" "SqlServerOdbcDriver=ODBC Driver 18 for SQL Server" \
  "the installed deployment file"
window_files=()
if [ "${KRT_WINDOW_PROGRAM:-0}" = 1 ]; then
  window_files=(krt.exe qt.conf platforms/qwindows.dll translations/qtbase_pl.qm)
  for file in "${window_files[@]}"; do
    [ -f "$host_folder/$file" ] || fail "$file is not installed: $(ls -R "$host_folder" 2>&1)"
  done
fi
win reg query "$uninstall_key" /v DisplayVersion
expect_in "$out" "$KRT_VERSION" "the uninstall entry"

step "the installed program runs and reads an archive"
win "$installed_exe" --version
expect_code 0 "krt-archive.exe --version"
expect_in "$out" "$KRT_VERSION" "--version"
expect_in "$out" "$folder\\kervolund-deploy.ini (found)" "--version"
head -c 100000 /dev/urandom >dump.bak
linux_archive pack dump.bak probe.kbk --database vindle_Nord --date "2026-12-17 02:00:00"
expect_code 0 "Linux pack of the test archive"
win "$installed_exe" inspect "$(winpath probe.kbk)"
expect_code 0 "the installed krt-archive.exe inspect"
expect_in "$out" "database: vindle_Nord" "inspect"
expect_in "$out" "date: 2026-12-17 02:00:00" "inspect"
win "$installed_exe" verify "$(winpath probe.kbk)"
expect_code 0 "the installed krt-archive.exe verify (its deployment file's pass phrase)"
if [ ${#window_files[@]} -gt 0 ]; then
  win "$folder\\krt.exe" --version
  expect_code 0 "krt.exe --version"
  expect_in "$out" "$KRT_VERSION" "krt.exe --version"
  expect_in "$out" "$folder\\kervolund-deploy.ini (found)" "krt.exe --version"
fi

step "installing again keeps the installation's deployment file"
echo "; this installation's own" >>"$host_folder/kervolund-deploy.ini"
win "$KRT_INSTALLER" /S "/D=$folder"
expect_code 0 "the second install"
wineserver -w
expect_in "$(cat "$host_folder/kervolund-deploy.ini")" "; this installation's own" \
  "the deployment file after a second install"

step "silent uninstall removes what was installed, nothing else"
echo "written later" >"$host_folder/notes.txt"
win "$folder\\uninstall.exe" /S
expect_code 0 "the uninstaller"
# The uninstaller runs on from a copy of itself; wait for it.
wineserver -w
for file in krt-archive.exe uninstall.exe "${window_files[@]}"; do
  [ ! -e "$host_folder/$file" ] || fail "$file is still there after the uninstall"
done
for folder_left in platforms styles translations; do
  [ ! -e "$host_folder/$folder_left" ] || fail "$folder_left\\ is still there after the uninstall"
done
[ -f "$host_folder/notes.txt" ] || fail "the uninstall removed a file it did not install"
[ -f "$host_folder/kervolund-deploy.ini" ] || fail "the uninstall removed the deployment file"
win reg query "$uninstall_key"
[ "$code" != 0 ] || fail "the uninstall entry is still there"
rm -rf "$host_folder"
echo "installed, ran, reinstalled and uninstalled silently"
