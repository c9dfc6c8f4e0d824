#!/usr/bin/env bash
# Checks that the Perl peer makes the same bytes as the tool on the small
# corpus, both as one process and run once per page.
#   check_peer.sh PAGEMIGRATE MAKE_CORPUS
set -euo pipefail
tool=$1 make_corpus=$2
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_corpus" small "$work/corpus"
mkdir "$work/tool" "$work/tree" "$work/pages"
"$tool" "$work/corpus/site" "$work/tool" "$work/corpus/insert.txt" 2 >/dev/null
perl "$here/peer.pl" tree "$work/corpus/site" "$work/tree" "$work/corpus/insert.txt" 2 >/dev/null
bash "$here/peer_per_page.sh" "$work/corpus/site" "$work/pages" "$work/corpus/insert.txt" 2 >/dev/null
diff -r "$work/tool" "$work/tree"
diff -r "$work/tool" "$work/pages"
# Guards the fixture: pages with and without a block must both be there.
with_block=$(grep -rl --include='*.htm' --include='*.html' 'PELMAR start' "$work/corpus/site" | wc -l)
without_block=$(grep -rL --include='*.htm' --include='*.html' 'PELMAR start' "$work/corpus/site" | wc -l)
((with_block > 0 && without_block > 0)) || { echo "the small corpus lacks pages with or without a block" >&2; exit 1; }
echo "the Perl peer makes the tool's bytes"
