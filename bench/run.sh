#!/usr/bin/env bash
# Times pagemigrate against its floors and a Perl peer on generated sites,
# side by side, and prints medians and spreads, ratios to cp -r and to the
# floor, peak memory and the room each one's destination takes.
#
#   bench/run.sh [--runs N] [--per-page-runs N] [--build DIR] [--work DIR]
#                [--jobs "N..."] [--check] [--verify] [--terminal] [--sync]
#                [--baseline TOOL] [--baseline-jobs "N..."] [--no-perl]
#                PRESET...
#
# PRESET is mixed, tiny, huge, small, deep, wide, bigpage or sparse. --jobs
# adds the tool and the floor at each job count given; --check adds the
# tool's --check of the same migration; --verify adds its --verify of a
# destination the migration made (made outside the timed part); --terminal
# adds the migration with standard error on a pseudo-terminal, so that it
# draws its progress line, and the same with the line turned off (needs
# script(1)); --sync adds the migration with --sync; --baseline adds another build of
# the tool, run without options, and --baseline-jobs that build at each job
# count given; --no-perl leaves the Perl peers out. Needs
# bash 5, GNU time (/usr/bin/time), GNU du and perl. Every run starts from
# an empty destination, made outside the timed part; the tool's log goes to
# /dev/null.
set -euo pipefail

runs=5
per_page_runs=""
job_counts=()
baseline=""
baseline_job_counts=()
perl=yes
check=no
with_sync=no
verify=no
terminal=no
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
work="${TMPDIR:-/tmp}/pagemigrate-bench"
presets=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --per-page-runs) per_page_runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --jobs) read -ra job_counts <<<"$2"; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --baseline-jobs) read -ra baseline_job_counts <<<"$2"; shift 2 ;;
    --no-perl) perl=no; shift ;;
    --check) check=yes; shift ;;
    --verify) verify=yes; shift ;;
    --terminal) terminal=yes; shift ;;
    --sync) with_sync=yes; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0"; exit 0 ;;
    *) presets+=("$1"); shift ;;
  esac
done
((${#presets[@]})) || presets=(mixed)
build="$(cd "$build" && pwd)"
tool="$build/pagemigrate"
for program in "$tool" "$build/pagemigrate_make_corpus" "$build/pagemigrate_bench_copy" "$build/pagemigrate_bench_floor" \
  /usr/bin/time; do
  [[ -x $program ]] || { echo "run.sh: $program is missing (build first; apt-get install time)" >&2; exit 1; }
done
command -v perl >/dev/null || { echo "run.sh: perl is missing" >&2; exit 1; }
mkdir -p "$work"
work="$(cd "$work" && pwd)"
count=2

# --- contestants: the command line of each, for SOURCE DESTINATION INSERT ------

command_for() {
  local source=$2 destination=$3 insert=$4
  case $1 in
    pagemigrate_check) command=("$tool" --check "$source" "$destination" "$insert" "$count") ;;
    pagemigrate_verify) command=("$tool" --verify "$source" "$destination" "$insert" "$count") ;;
    # The log goes to /dev/null inside; what the terminal shows, to script's.
    # The same under script(1) with the line turned off, for script's own cost.
    pagemigrate_terminal)
      command=(script -qec "$(printf '%q ' "$tool" "$source" "$destination" "$insert" "$count")>/dev/null" /dev/null) ;;
    pagemigrate_terminal_off)
      command=(script -qec "$(printf '%q ' "$tool" --no-progress "$source" "$destination" "$insert" "$count")>/dev/null"
               /dev/null) ;;
    pagemigrate_sync) command=("$tool" --sync "$source" "$destination" "$insert" "$count") ;;
    pagemigrate_j*) command=("$tool" -j "${1#pagemigrate_j}" "$source" "$destination" "$insert" "$count") ;;
    pagemigrate*) command=("$tool" "$source" "$destination" "$insert" "$count") ;;
    baseline_j*) command=("$baseline" -j "${1#baseline_j}" "$source" "$destination" "$insert" "$count") ;;
    baseline) command=("$baseline" "$source" "$destination" "$insert" "$count") ;;
    floor_j*) command=("$build/pagemigrate_bench_floor" -j "${1#floor_j}" "$source" "$destination" "$insert" "$count") ;;
    floor) command=("$build/pagemigrate_bench_floor" "$source" "$destination" "$insert" "$count") ;;
    cp) command=(cp -r "$source/." "$destination") ;;
    userspace_copy) command=("$build/pagemigrate_bench_copy" "$source" "$destination") ;;
    perl_tree) command=(perl "$here/peer.pl" tree "$source" "$destination" "$insert" "$count") ;;
    perl_per_page) command=(bash "$here/peer_per_page.sh" "$source" "$destination" "$insert" "$count") ;;
  esac
}

run_contestant() {  # NAME SOURCE DESTINATION INSERT
  local command
  command_for "$@"
  "${command[@]}"
}

# --- helpers -------------------------------------------------------------------

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"

# A site of one 1 KiB page: the memory floor the huge page is held against.
one_kib_corpus() {
  local folder="$work/corpus-1kib"
  if [[ ! -e $folder/.complete ]]; then
    rm -rf "$folder" && mkdir -p "$folder/site"
    cp "$(corpus huge)/insert.txt" "$folder/insert.txt"
    head -c 1024 "$(corpus huge)/site/catalogue.htm" >"$folder/site/page.htm"
    printf '\r\n' >>"$folder/site/page.htm"
    touch "$folder/.complete"
  fi
  echo "$folder"
}

warm() { find "$1" -type f -exec cat {} + >/dev/null; }

fresh_destination() { rm -rf "$1" && mkdir "$1" && sync; }

without() {  # NAME LIST...: the list, one a line, without NAME
  local drop=$1 name
  shift
  for name in "$@"; do [[ $name == "$drop" ]] || printf '%s\n' "$name"; done
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

seconds_of() { cut -d' ' -f1 "$results/$1"; }

label() {  # NAME -> what the tables call it: pagemigrate_j4 is "pagemigrate -j 4"
  case $1 in
    cp) echo "cp -r" ;;
    *_j*) echo "${1%_j*} -j ${1##*_j}" ;;
    *) echo "${1//_/ }" ;;
  esac
}

# time_once NAME CORPUS: appends "seconds kib" to $results/NAME; after the
# first run, "allocated apparent" bytes of the destination to NAME.size
time_once() {
  local name=$1 folder=$2 destination="$work/destination" stats="$work/time.txt"
  fresh_destination "$destination"
  # A verify needs the migration's destination to compare with.
  if [[ $name == pagemigrate_verify ]]; then
    run_contestant pagemigrate "$folder/site" "$destination" "$folder/insert.txt" >/dev/null
    sync
  fi
  local command
  command_for "$name" "$folder/site" "$destination" "$folder/insert.txt"
  local start=$EPOCHREALTIME
  if ! /usr/bin/time -v -o "$stats" "${command[@]}" >/dev/null; then
    echo "run.sh: $name failed on $folder" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  local kib
  kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$stats")
  awk -v s="$start" -v e="$end" -v k="$kib" 'BEGIN { printf "%.4f %d\n", e - s, k }' >>"$results/$name"
  if [[ ! -e $results/$name.size ]]; then
    # Written back first, so that the blocks counted are the ones the file
    # system settled on.
    sync
    local allocated apparent
    allocated=$(du -s --block-size=1 "$destination" | cut -f1)
    apparent=$(du -s --apparent-size --block-size=1 "$destination" | cut -f1)
    echo "$allocated $apparent" >"$results/$name.size"
  fi
}

# The Perl peer is only a fair yardstick while it makes the tool's bytes.
check_same_output() {
  local folder=$1 name
  shift
  fresh_destination "$work/check-tool"
  run_contestant pagemigrate "$folder/site" "$work/check-tool" "$folder/insert.txt" >/dev/null
  for name in "$@"; do
    fresh_destination "$work/check-peer"
    run_contestant "$name" "$folder/site" "$work/check-peer" "$folder/insert.txt" >/dev/null
    if ! diff -r -q "$work/check-tool" "$work/check-peer" >/dev/null; then
      echo "run.sh: $name does not make the tool's bytes on $folder" >&2
      exit 1
    fi
  done
  rm -rf "$work/check-tool" "$work/check-peer"
  if (($#)); then echo "checked: ${*} make the same bytes as pagemigrate" >&2; fi
}

report() {  # PRESET CORPUS NAME...
  local preset=$1 folder=$2 name
  shift 2
  local copy_s floor_s
  copy_s=$(seconds_of cp | median)
  floor_s=$(seconds_of floor | median)
  local bytes files
  bytes=$(du -sb "$folder/site" | cut -f1)
  files=$(find "$folder/site" -type f | wc -l)
  printf '\n### %s: %s files, %s MB\n\n' "$preset" "$files" $((bytes / 1000000))
  printf '| contestant | runs | median s | min–max s | × cp -r | × floor | peak RSS MiB | allocated MB | apparent MB |\n'
  printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
  for name in "$@"; do
    [[ -s $results/$name ]] || continue
    local seconds fastest slowest kib allocated apparent
    seconds=$(seconds_of "$name" | median)
    fastest=$(seconds_of "$name" | sort -g | head -1)
    slowest=$(seconds_of "$name" | sort -g | tail -1)
    kib=$(cut -d' ' -f2 "$results/$name" | sort -n | tail -1)
    read -r allocated apparent <"$results/$name.size"
    awk -v n="$(label "$name")" -v r="$(wc -l <"$results/$name")" -v s="$seconds" -v lo="$fastest" -v hi="$slowest" \
      -v c="$copy_s" -v f="$floor_s" -v k="$kib" -v a="$allocated" -v p="$apparent" \
      'BEGIN { printf "| %s | %d | %.3f | %.3f–%.3f | %.2f | %.2f | %.1f | %.1f | %.1f |\n",
                      n, r, s, lo, hi, s / c, s / f, k / 1024, a / 1e6, p / 1e6 }'
  done
  if ((${#job_counts[@]})); then
    printf '\n| jobs | pagemigrate s | floor s | pagemigrate ÷ floor |\n|---|---:|---:|---:|\n'
    local jobs
    for jobs in default "${job_counts[@]}"; do
      local tool_name=pagemigrate_j$jobs floor_name=floor_j$jobs
      [[ $jobs != default ]] || { tool_name=pagemigrate floor_name=floor; }
      awk -v j="$jobs" -v t="$(seconds_of "$tool_name" | median)" -v f="$(seconds_of "$floor_name" | median)" \
        'BEGIN { printf "| %s | %.3f | %.3f | %.2f |\n", j, t, f, t / f }'
    done
  fi
  if [[ -s $results/perl_tree ]]; then
    local tool_s perl_s
    tool_s=$(seconds_of pagemigrate | median)
    perl_s=$(seconds_of perl_tree | median)
    awk -v t="$tool_s" -v p="$perl_s" 'BEGIN { printf "\npagemigrate is %.1f × faster than the one-process Perl peer\n", p / t }'
  fi
}

bench_preset() {
  local preset=$1 folder names round name
  folder=$(corpus "$preset")
  names=(pagemigrate floor)
  [[ $check == no ]] || names+=(pagemigrate_check)
  [[ $verify == no ]] || names+=(pagemigrate_verify)
  [[ $terminal == no ]] || names+=(pagemigrate_terminal pagemigrate_terminal_off)
  [[ $with_sync == no ]] || names+=(pagemigrate_sync)
  for jobs in "${job_counts[@]}"; do names+=("pagemigrate_j$jobs" "floor_j$jobs"); done
  [[ -z $baseline ]] || names+=(baseline)
  if [[ -n $baseline ]]; then
    for jobs in "${baseline_job_counts[@]}"; do names+=("baseline_j$jobs"); done
  fi
  names+=(cp userspace_copy)
  [[ $perl == no ]] || names+=(perl_tree perl_per_page)
  # The Perl peers are slow enough to cap: one start per page is minutes on
  # the sites of thousands of small files, and the 1 GiB page takes Perl half
  # a minute.
  local tree_runs=$runs per_page=${per_page_runs:-$runs}
  case $preset in
    tiny|deep|wide|bigpage) per_page=${per_page_runs:-0} ;;
    huge) tree_runs=1; per_page=0 ;;
  esac
  ((per_page > 0)) || mapfile -t names < <(without perl_per_page "${names[@]}")
  # Every contestant but the plain copies and the check must make the tool's bytes.
  local migrations
  mapfile -t migrations < <(without pagemigrate "${names[@]}" | grep -vx -e cp -e userspace_copy -e pagemigrate_check -e pagemigrate_verify)
  check_same_output "$folder" "${migrations[@]}"
  results="$work/results-$preset"
  rm -rf "$results" && mkdir -p "$results"
  warm "$folder"
  # Rounds take the contestants in turn, so a slow spell of the machine
  # falls on all of them alike.
  for ((round = 1; round <= runs; round++)); do
    for name in "${names[@]}"; do
      case $name in
        perl_tree) ((round <= tree_runs)) || continue ;;
        perl_per_page) ((round <= per_page)) || continue ;;
      esac
      time_once "$name" "$folder"
    done
  done
  report "$preset" "$folder" "${names[@]}"
  if [[ $preset == huge ]]; then
    local small
    small=$(one_kib_corpus)
    for ((round = 1; round <= runs; round++)); do time_once pagemigrate_1kib "$small"; done
    local big_kib small_kib
    big_kib=$(cut -d' ' -f2 "$results/pagemigrate" | sort -n | tail -1)
    small_kib=$(cut -d' ' -f2 "$results/pagemigrate_1kib" | sort -n | tail -1)
    printf '\npeak RSS of pagemigrate: 1 GiB page %d KiB, 1 KiB page %d KiB, difference %d KiB\n' \
      "$big_kib" "$small_kib" $((big_kib - small_kib))
  fi
  rm -rf "$work/destination"
}

printf '# pagemigrate benchmark, %s, %s cores, %s\n' "$(uname -srm)" "$(nproc)" "$(date -u +%Y-%m-%d)"
for preset in "${presets[@]}"; do
  case $preset in
    mixed|tiny|huge|small|deep|wide|bigpage|sparse) bench_preset "$preset" ;;
    *) echo "run.sh: unknown preset $preset" >&2; exit 2 ;;
  esac
done
