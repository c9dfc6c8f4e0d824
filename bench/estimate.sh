#!/usr/bin/env bash
# The status line's seconds left against the seconds really left, on slowed
# sources (bench/README.md, "The seconds-left estimate"). Builds nothing:
#
#   bash bench/estimate.sh [--work DIR] [--bin DIR] [--jobs "1 default"] [--every N] TOOL [TREE...]
#
# TOOL is the pagemigrate to measure; the recorder, the slowing library and
# pagemigrate_make_corpus are taken from --bin (by default TOOL's folder).
# TREEs: bigfirst, tiny, mixed (all three by default). Each tree is made once
# under --work (default $TMPDIR/pagemigrate-estimate) and kept.
set -euo pipefail

work="${TMPDIR:-/tmp}/pagemigrate-estimate"
bin=""
jobs_list="1 default"
every=10
while [[ $# -gt 0 ]]; do
  case "$1" in
    --work) work="$2"; shift 2 ;;
    --bin) bin="$2"; shift 2 ;;
    --jobs) jobs_list="$2"; shift 2 ;;
    --every) every="$2"; shift 2 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $# -ge 1 ]] || { sed -n '2,10p' "$0" >&2; exit 2; }
tool="$(realpath "$1")"
shift
trees=("$@")
[[ ${#trees[@]} -gt 0 ]] || trees=(bigfirst tiny mixed)
[[ -n "$bin" ]] || bin="$(dirname "$tool")"
recorder="$bin/pagemigrate_bench_estimate"
shim="$bin/pagemigrate_bench_estimate_slow.so"
maker="$bin/pagemigrate_make_corpus"
for program in "$tool" "$recorder" "$shim" "$maker"; do
  [[ -e "$program" ]] || { echo "missing: $program (build the benchmarks)" >&2; exit 2; }
done

# How each tree is slowed: microseconds per file opened, and the share's
# bandwidth in bytes a second for all readers together.
declare -A open_us=([bigfirst]=1000 [tiny]=20 [mixed]=1000)
declare -A bandwidth=([bigfirst]=5000000 [tiny]=6000000 [mixed]=8000000)

make_tree() {
  local name="$1" folder="$work/$1"
  [[ -f "$folder/made" ]] && return
  rm -rf "$folder"
  mkdir -p "$folder"
  case "$name" in
    bigfirst)
      # One file of 64 MiB first in name order, then 3,000 files of one line.
      mkdir "$folder/site"
      head -c $((64 * 1024 * 1024)) /dev/urandom >"$folder/site/000big.dat"
      for ((i = 1; i <= 3000; i++)); do printf 'line %d\n' "$i" >"$folder/site/f$(printf %05d "$i").txt"; done
      printf '<!-- inserted -->\n' >"$folder/insert.txt"
      ;;
    tiny | mixed) "$maker" "$name" "$folder" >/dev/null ;;
    *) echo "unknown tree $name" >&2; exit 2 ;;
  esac
  touch "$folder/made"
}

rows=()
for name in "${trees[@]}"; do
  make_tree "$name"
  folder="$work/$name"
  # Once through, so that the page cache holds the tree in every run alike.
  find "$folder/site" -type f -exec cat {} + >/dev/null
  for jobs in $jobs_list; do
    rm -rf "$work/out"
    mkdir "$work/out"
    sync
    job_option=()
    [[ "$jobs" == default ]] || job_option=(-j "$jobs")
    output="$("$recorder" --label "$name -j $jobs" --source "$folder/site" --shim "$shim" \
      --open-us "${open_us[$name]}" --bytes-per-second "${bandwidth[$name]}" --every "$every" \
      -- "$tool" "${job_option[@]}" "$folder/site" "$work/out" "$folder/insert.txt" 2)" || true
    grep -v '^row' <<<"$output"
    rows+=("$(grep '^row' <<<"$output")")
  done
done
rm -rf "$work/out"

echo
echo "| tree, jobs | run s | redraws | with estimate | past 10 % | worst shown ÷ left | worst left ÷ shown | median factor | outside 2× | bytes read |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for row in "${rows[@]}"; do
  IFS=$'\t' read -r _ label seconds status redraws shown considered over under middle outside bytes <<<"$row"
  [[ "$status" == 0 ]] || label="$label (exit $status)"
  [[ "$considered" != 0 ]] || { over=–; under=–; middle=–; outside=–; }
  echo "| $label | $seconds | $redraws | $shown | $considered | $over | $under | $middle | $outside | $bytes % |"
done
