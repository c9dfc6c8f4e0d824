#!/bin/sh
# Formats the manual page with one formatter, warnings on, and fails on any
# complaint: groff and man-db report warnings yet still exit 0.
# Usage: lint_man.sh groff|mandoc|man PAGE
# Exits 77, which CTest reports as skipped, when the formatter is missing.
set -u
formatter=$1
page=$2

if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "$formatter is not installed"
  exit 77
fi

# The Japanese texts can only be set by a UTF-8 terminal device.
export LC_ALL=C.UTF-8
case $formatter in
  groff) complaints=$(groff -ww -z -K utf8 -Tutf8 -man "$page" 2>&1) ;;
  mandoc) complaints=$(mandoc -K utf-8 -T lint -W all "$page" 2>&1) ;;
  man) complaints=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) ;;
  *) echo "unknown formatter $formatter"; exit 2 ;;
esac
status=$?

if [ "$status" -ne 0 ] || [ -n "$complaints" ]; then
  printf '%s\n' "$complaints"
  echo "$formatter: exit status $status"
  exit 1
fi
