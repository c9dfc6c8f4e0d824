#!/usr/bin/env bash
# The migration as users often script it: copy the tree, then run the Perl
# peer once for every page, over the copy.
#   peer_per_page.sh SOURCE DESTINATION INSERT COUNT   (DESTINATION exists, empty)
set -euo pipefail
source=$1 destination=$2 insert=$3 count=$4
peer="$(dirname "$0")/peer.pl"
cp -r "$source/." "$destination"
cd "$source"
find . -type f \( -name '*.htm' -o -name '*.html' \) -print0 |
  while IFS= read -r -d '' page; do
    perl "$peer" page "$page" "$destination/$page" "$insert" "$count"
  done
