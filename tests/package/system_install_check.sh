#!/bin/sh
# Installs the .deb on this very system with dpkg -i, checks the installed
# tool and manual, then removes it with dpkg -r and checks nothing is left.
# Meant for throwaway CI machines: it runs only as root and only when
# PAGEMIGRATE_ALLOW_SYSTEM_INSTALL=1, and never from ctest.
# Usage: system_install_check.sh BUILD_DIR
set -eu
build_dir=$1
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
. "$SOURCE_DIR/tests/package/package_checks.sh"

[ "$(id -u)" = 0 ] || fail "dpkg -i needs root"
[ "${PAGEMIGRATE_ALLOW_SYSTEM_INSTALL:-}" = 1 ] ||
  fail "set PAGEMIGRATE_ALLOW_SYSTEM_INSTALL=1 to let this script install and remove a package here"
if [ "$(dpkg-query -W -f='${db:Status-Status}' pagemigrate 2>/dev/null)" = installed ]; then
  fail "pagemigrate is already installed; this check will not replace it"
fi

work=$(mktemp -d)
installed=no
cleanup() {
  [ "$installed" = yes ] && dpkg -r pagemigrate >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

deb=$(make_package cpack "$build_dir/CPackConfig.cmake" DEB deb "$work")

installed=yes
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
[ "$(dpkg-query -W -f='${db:Status-Abbrev}${Version}' pagemigrate)" = "ii $(dpkg-deb -f "$deb" Version)" ] ||
  fail "dpkg does not show the package's version as installed"
[ "$(command -v pagemigrate)" = /usr/bin/pagemigrate ] || fail "pagemigrate is not found on PATH"
same_migration_as_build /usr/bin/pagemigrate "$build_dir/pagemigrate" "$work"

# Minimal images tell dpkg to leave manual pages out; there is nothing to read then.
if grep -qs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg here leaves out manual pages; the installed manual is not checked"
elif command -v man >/dev/null 2>&1; then
  [ "$(man -w pagemigrate)" = /usr/share/man/man1/pagemigrate.1.gz ] || fail "man does not find the page"
  complaints=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w pagemigrate 2>&1 >/dev/null)
  [ -z "$complaints" ] || fail "man pagemigrate warns: $complaints"
fi

files=$(dpkg -L pagemigrate)
dpkg -r pagemigrate >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
installed=no
status=$(dpkg-query -W -f='${db:Status-Status}' pagemigrate 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg -r the package is $status"
for path in $files; do
  case $path in
    */pagemigrate | */pagemigrate.1.gz | */pagemigrate/*)
      [ ! -e "$path" ] || fail "dpkg -r left $path" ;;
  esac
done
echo "dpkg -i and dpkg -r of $(basename "$deb") are clean"
