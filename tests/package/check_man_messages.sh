#!/bin/sh
# Fails unless the manual page quotes every message of the tool, decoded
# from Shift_JIS, as a bold line of its own, and shows the help text line
# for line in the example block after the comment that announces it.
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

"$print_messages" help >"$work/help_sjis"
iconv -f CP932 -t UTF-8 "$work/help_sjis" >"$work/help"
# The block as it reads: roff's \- is a minus, \e a backslash.
sed -n '/^\.\\" The help text/,/^\.EE$/p' "$page" | sed '1,/^\.EX$/d; $d' |
  sed 's/\\-/-/g; s/\\e/\\/g' >"$work/manual_help"
if ! diff -u "$work/help" "$work/manual_help"; then
  echo "the manual's help block differs from the tool's help text (- tool, + manual)"
  missing=1
fi
exit "$missing"
