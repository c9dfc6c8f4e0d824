#!/bin/sh
# Builds the .deb with CPack, checks its metadata and contents, unpacks it
# into a scratch root and runs the unpacked tool against the build tree's.
# Usage: check_deb.sh CPACK CPACK_CONFIG SOURCE_DIR BUILT_TOOL VERSION
# Exits 77, which CTest reports as skipped, without Debian's packaging tools.
set -eu
cpack=$1
cpack_config=$2
SOURCE_DIR=$3
built_tool=$4
version=$5
. "$SOURCE_DIR/tests/package/package_checks.sh"

for tool in dpkg dpkg-deb dpkg-shlibdeps ldd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (apt-get install dpkg-dev)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=$(make_package "$cpack" "$cpack_config" DEB deb "$work")

field() {
  dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = pagemigrate ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
  fail "Architecture: $(field Architecture)"
field Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Installed-Size)" ] || fail "no Installed-Size"
description=$(field Description)
[ "$(printf '%s\n' "$description" | wc -l)" -ge 2 ] || fail "no long description"
printf '%s\n' "$description" | awk 'length > 80 { exit 1 }' ||
  fail "a description line is longer than 80 characters"

# Every shared library the tool loads must come from a package it depends on.
dependencies=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
tool=$work/root/usr/bin/pagemigrate
for library in $(ldd "$tool" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'); do
  pattern="*/$(basename "$(dirname "$library")")/$(basename "$library")"
  providers=$(dpkg -S "$pattern" | cut -d: -f1 | sort -u)
  found=no
  for provider in $providers; do
    printf '%s\n' "$dependencies" | grep -Fqx "$provider" && found=yes
  done
  [ "$found" = yes ] || fail "Depends ($(field Depends)) names no package that holds $library"
done

expected="-rwxr-xr-x root/root ./usr/bin/pagemigrate
-rw-r--r-- root/root ./usr/share/doc/pagemigrate/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/pagemigrate/copyright
-rw-r--r-- root/root ./usr/share/man/man1/pagemigrate.1.gz"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
[ "$files" = "$expected" ] || fail "the package holds:
$files"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { exit 1 }' ||
  fail "a folder of the package is not root's with mode 755"

mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
(cd "$work/root" && md5sum --quiet -c "$work/control/md5sums") || fail "md5sums do not match"
gzip -dc "$work/root/usr/share/man/man1/pagemigrate.1.gz" | cmp - "$SOURCE_DIR/man/pagemigrate.1"
cmp "$work/root/usr/share/doc/pagemigrate/copyright" "$SOURCE_DIR/LICENSE"
gzip -dc "$work/root/usr/share/doc/pagemigrate/changelog.Debian.gz" | head -n 1 |
  grep -Fq "pagemigrate ($version)" || fail "the changelog does not name version $version"

same_migration_as_build "$tool" "$built_tool" "$work"
