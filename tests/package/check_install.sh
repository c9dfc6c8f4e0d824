#!/bin/sh
# cmake --install into a scratch prefix puts the tool, its manual page and
# licence where users look for them, and the installed tool works.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR BUILT_TOOL
set -eu
cmake=$1
build_dir=$2
SOURCE_DIR=$3
built_tool=$4
. "$SOURCE_DIR/tests/package/package_checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

expected="./bin/pagemigrate
./share/doc/pagemigrate/LICENSE
./share/man/man1/pagemigrate.1"
files=$(cd "$prefix" && find . ! -type d | LC_ALL=C sort)
[ "$files" = "$expected" ] || fail "installed files are:
$files"
[ -x "$prefix/bin/pagemigrate" ] || fail "the installed tool is not executable"
cmp "$prefix/share/man/man1/pagemigrate.1" "$SOURCE_DIR/man/pagemigrate.1"
cmp "$prefix/share/doc/pagemigrate/LICENSE" "$SOURCE_DIR/LICENSE"

same_migration_as_build "$prefix/bin/pagemigrate" "$built_tool" "$work"
