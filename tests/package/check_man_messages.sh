#!/bin/sh
# Fails unless the manual page quotes every message of the tool, decoded
# from Shift_JIS, as a bold line of its own.
# Usage: check_man_messages.sh PRINT_MESSAGES PAGE
set -eu
print_messages=$1
page=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$print_messages" >"$work/sjis"
iconv -f CP932 -t UTF-8 "$work/sjis" >"$work/texts"

missing=0
while IFS= read -r text; do
  if ! grep -Fqx ".B $text" "$page"; then
    echo "not in the manual: $text"
    missing=1
  fi
done <"$work/texts"
exit "$missing"
