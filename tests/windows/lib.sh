# Shared by the host-side tests of the Windows build (sourced). CTest gives them:
#   KRT_WINE_RUN, KRT_WINE_PREFIX   the Wine runner and this build's prefix
#   KRT_ARCHIVE_EXE                 the Windows build's krt-archive.exe
#   KRT_LINUX_ARCHIVE               the Linux build's krt-archive (empty: those steps fail)
#   KRT_TEST_FOLDER                 a folder of this test's own, emptied first
set -euo pipefail
export LC_ALL=C.UTF-8 WINEPREFIX=$KRT_WINE_PREFIX WINEDEBUG=-all
rm -rf "$KRT_TEST_FOLDER"
mkdir -p "$KRT_TEST_FOLDER"
cd "$KRT_TEST_FOLDER"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "== $*"; }

# The name a Windows program under Wine gives a host path: Wine's drive Z: is the host's root.
winpath() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Runs a program and keeps its exit code, stdout and stderr in $code, $out, $err; Windows lines
# end in CR LF, which the checks do not care about.
run() {
  set +e
  "$@" >.out 2>.err
  code=$?
  set -e
  out=$(tr -d '\r' <.out)
  err=$(tr -d '\r' <.err)
}
win() { run "$KRT_WINE_RUN" "$KRT_WINE_PREFIX" "$@"; }
win_archive() { win "$KRT_ARCHIVE_EXE" "$@"; }
linux_archive() {
  [ -x "${KRT_LINUX_ARCHIVE:-}" ] || fail "no Linux krt-archive (configure with -DKRT_LINUX_ARCHIVE=...)"
  # The Linux build checks the host stand-in's self-signed certificate: it vouches for itself,
  # as the suite's own stand-ins are trusted. Only the server commands' script has one.
  if [ -n "${KRT_STANDIN_STATE:-}" ]; then
    run env SSL_CERT_FILE="$KRT_STANDIN_STATE/data/standin-certificate.pem" "$KRT_LINUX_ARCHIVE" "$@"
  else
    run "$KRT_LINUX_ARCHIVE" "$@"
  fi
}

expect_code() {
  local want=$1 what=$2
  [ "$code" = "$want" ] || fail "$what: exit $code, expected $want
stdout: $out
stderr: $err"
}
expect_in() {
  local text=$1 needle=$2 what=$3
  grep -qF -- "$needle" <<<"$text" || fail "$what: '$needle' not in:
$text"
}
