#!/usr/bin/env bash
# Checks that the site generator makes the same bytes for the same preset
# and seed: the small site's are pinned, since every figure in README.md was
# measured on them, and a preset whose bytes change on purpose gets a new
# digest here. The sparse site's big file must stay a hole.
#   check_corpus.sh MAKE_CORPUS
set -euo pipefail
make_corpus=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

digest() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1); }

"$make_corpus" small "$work/small"
small=$(digest "$work/small")
expected=bcd2ff59799c632c139184d53837c5c8cc1f243c3900c6cb6cf3ba060ea52861
if [[ $small != "$expected" ]]; then
  echo "the small site's bytes changed: digest $small, pinned $expected" >&2
  exit 1
fi

"$make_corpus" sparse "$work/sparse-1"
"$make_corpus" sparse "$work/sparse-2"
diff -r "$work/sparse-1" "$work/sparse-2"
blocks=$(stat -c %b "$work/sparse-1/site/disk.img")
((blocks == 0)) || { echo "the sparse site's disk.img has $blocks blocks allocated" >&2; exit 1; }
echo "the generator makes the same bytes for the same seed"
