#!/bin/sh
# Builds the Windows .zip with CPack and checks that it holds exactly the
# tool, the README and the licence at its top. Given the emulator of a
# cross-build, it also runs the unpacked tool with no DLL search path of the
# build's, so a DLL missing from the zip shows.
# Usage: check_zip.sh CMAKE CPACK CPACK_CONFIG SOURCE_DIR [-- EMULATOR...]
set -eu
cmake=$1
cpack=$2
cpack_config=$3
SOURCE_DIR=$4
shift 4
[ "${1:-}" = -- ] && shift
. "$SOURCE_DIR/tests/package/package_checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

zip=$(make_package "$cpack" "$cpack_config" ZIP zip "$work")

entries=$("$cmake" -E tar tf "$zip" | LC_ALL=C sort)
expected="LICENSE
README.md
pagemigrate.exe"
[ "$entries" = "$expected" ] || fail "the zip holds:
$entries"

mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
cmp "$work/unpacked/README.md" "$SOURCE_DIR/README.md"
cmp "$work/unpacked/LICENSE" "$SOURCE_DIR/LICENSE"
[ "$(head -c 2 "$work/unpacked/pagemigrate.exe")" = MZ ] || fail "pagemigrate.exe is not a Windows program"

if [ "$#" -gt 0 ]; then
  # With no arguments the tool refuses the command line: exit status -1 and
  # one message on standard output.
  status=0
  (cd "$work/unpacked" && env -u WINEPATH "$@" ./pagemigrate.exe >"$work/log" 2>"$work/errors") || status=$?
  [ "$status" = 255 ] && [ -s "$work/log" ] ||
    fail "the unpacked pagemigrate.exe did not run (status $status): $(cat "$work/errors")"
fi
