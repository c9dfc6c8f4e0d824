#!/usr/bin/env bash
# Times pagemigrate --update against a full migration on generated sites, at
# the default job count, in paired rounds, and prints medians, spreads,
# ratios, peak memory and how many files each update wrote.
#
#   bench/update.sh [--runs N] [--build DIR] [--work DIR] [--corpora DIR]
#                   [--cpus LIST] [--syscalls] PRESET...
#
# The contestants, each from a state made outside the timed part:
#   A  the migration into an empty destination (the baseline);
#   B  --update of a destination that migration made, nothing changed;
#   C  --update after 1 % of the source's files changed: every 100th file in
#      byte order of path, pages and copies alike, every other one of them
#      rewritten in place at the same size, the rest made longer;
#   D  --update after one line was added to the insert file, so that every
#      page with a block is written again.
# PRESET is any of the generator's (by default tiny deep mixed). --corpora
# DIR takes the sites from DIR/PRESET (site/ and insert.txt) where they hold
# what the generator makes, instead of the copies made under --work; --cpus
# runs everything timed under taskset -c LIST; --syscalls adds, after the
# timings, strace -c -f of one run of each contestant. Needs bash 5, GNU time
# (/usr/bin/time) and GNU find; the tool's log goes to /dev/null.
set -euo pipefail

runs=7
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build"
work="${TMPDIR:-/tmp}/pagemigrate-update"
corpora=""
cpus=""
syscalls=no
presets=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --corpora) corpora=$2; shift 2 ;;
    --cpus) cpus=$2; shift 2 ;;
    --syscalls) syscalls=yes; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0"; exit 0 ;;
    *) presets+=("$1"); shift ;;
  esac
done
((${#presets[@]})) || presets=(tiny deep mixed)
build="$(cd "$build" && pwd)"
tool="$build/pagemigrate"
for program in "$tool" "$build/pagemigrate_make_corpus" /usr/bin/time; do
  [[ -x $program ]] || { echo "update.sh: $program is missing (build first; apt-get install time)" >&2; exit 1; }
done
[[ $syscalls == no ]] || command -v strace >/dev/null || { echo "update.sh: strace is missing" >&2; exit 1; }
mkdir -p "$work"
work="$(cd "$work" && pwd)"
count=2
pinned=()
[[ -z $cpus ]] || pinned=(taskset -c "$cpus")
contestants=(A B C D)

# --- corpora and the changed inputs ---------------------------------------------

# shellcheck source=bench/corpus.sh
source "$here/corpus.sh"

# A ready-made copy is only the same benchmark while it holds the same bytes.
site_of() {  # PRESET -> folder
  local made
  made=$(corpus "$1")
  [[ -n $corpora ]] || { echo "$made"; return; }
  local ready="$corpora/$1"
  if diff -r -q "$made/site" "$ready/site" >/dev/null && cmp -s "$made/insert.txt" "$ready/insert.txt"; then
    echo "using $ready: the generator's bytes" >&2
    echo "$ready"
  else
    echo "update.sh: $ready differs from what the generator makes; using $made" >&2
    echo "$made"
  fi
}

# Same-size changes overwrite 16 bytes three quarters of the way in, past
# any page's block, so the converted page differs too; the others get a
# line more at the end.
change_file() {  # PATH SAME_SIZE
  local path=$1 size
  size=$(stat -c %s "$path")
  if [[ $2 == yes && $size -ge 16 ]]; then
    printf 'changed %07d\n' "$RANDOM" | dd of="$path" bs=1 seek=$((size * 3 / 4 > size - 16 ? size - 16 : size * 3 / 4)) \
      conv=notrunc status=none
  else
    printf 'a line more\r\n' >>"$path"
  fi
}

# changed-PRESET/site: the site with 1 % of its files changed;
# changed-PRESET/insert.txt: the insert file with a line more.
changed_inputs() {  # PRESET CORPUS -> folder
  local folder="$work/changed-$1" source=$2
  if [[ ! -e $folder/.complete ]]; then
    rm -rf "$folder" && mkdir -p "$folder"
    cp -a "$source/site" "$folder/site"
    local paths index=0 path
    mapfile -t paths < <(cd "$folder/site" && find . -type f | LC_ALL=C sort)
    for ((index = 50; index < ${#paths[@]}; index += 100)); do
      path="$folder/site/${paths[index]#./}"
      if (((index / 100) % 2)); then change_file "$path" yes; else change_file "$path" no; fi
    done
    { cat "$source/insert.txt"; printf '<META NAME="updated" CONTENT="yes">\r\n'; } >"$folder/insert.txt"
    touch "$folder/.complete"
  fi
  echo "$folder"
}

# --- the contestants ------------------------------------------------------------

# command_for NAME CORPUS CHANGED DESTINATION: the timed command in $command
command_for() {
  local corpus=$2 changed=$3 destination=$4
  case $1 in
    A) command=("$tool" "$corpus/site" "$destination" "$corpus/insert.txt" "$count") ;;
    B) command=("$tool" --update "$corpus/site" "$destination" "$corpus/insert.txt" "$count") ;;
    C) command=("$tool" --update "$changed/site" "$destination" "$corpus/insert.txt" "$count") ;;
    D) command=("$tool" --update "$corpus/site" "$destination" "$changed/insert.txt" "$count") ;;
  esac
}

fresh_destination() { rm -rf "$1" && mkdir "$1"; }

# The state each contestant starts from: empty for A, what the migration of
# the unchanged site makes for the updates. Written back before the clock.
make_state() {  # NAME CORPUS DESTINATION
  fresh_destination "$3"
  [[ $1 == A ]] || "$tool" "$2/site" "$3" "$2/insert.txt" "$count" >/dev/null
  sync
}

# Each file by inode and path: a file written anew has a new inode, since
# the update renames a new file in.
inodes() { (cd "$1" && find . -type f -printf '%i %p\n' | LC_ALL=C sort); }

# Once per tree, untimed: each update must leave what a fresh migration of
# the same inputs makes, and the files it wrote are counted.
check_updates() {  # CORPUS CHANGED
  local corpus=$1 changed=$2 name command
  fresh_destination "$work/fresh"
  for name in B C D; do
    local source=$corpus/site insert=$corpus/insert.txt
    [[ $name != C ]] || source=$changed/site
    [[ $name != D ]] || insert=$changed/insert.txt
    fresh_destination "$work/fresh"
    "$tool" "$source" "$work/fresh" "$insert" "$count" >/dev/null
    make_state "$name" "$corpus" "$work/destination"
    inodes "$work/destination" >"$work/before.txt"
    command_for "$name" "$corpus" "$changed" "$work/destination"
    "${command[@]}" >/dev/null
    inodes "$work/destination" >"$work/after.txt"
    if ! diff -r -q "$work/fresh" "$work/destination" >/dev/null; then
      echo "update.sh: update $name does not leave what the migration makes" >&2
      exit 1
    fi
    # Lines of the after-list not in the before-list: files written.
    LC_ALL=C comm -13 "$work/before.txt" "$work/after.txt" | wc -l >"$results/$name.written"
  done
  rm -rf "$work/fresh" "$work/before.txt" "$work/after.txt"
}

# time_once NAME CORPUS CHANGED: appends "seconds kib user system" to $results/NAME
time_once() {
  local name=$1 corpus=$2 changed=$3 destination="$work/destination" stats="$work/time.txt" command
  make_state "$name" "$corpus" "$destination"
  command_for "$name" "$corpus" "$changed" "$destination"
  local start=$EPOCHREALTIME
  if ! "${pinned[@]}" /usr/bin/time -v -o "$stats" "${command[@]}" >/dev/null; then
    echo "update.sh: $name failed on $corpus" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  awk -F': ' -v s="$start" -v e="$end" '
    /Maximum resident set size/ { k = $2 } /User time/ { u = $2 } /System time/ { y = $2 }
    END { printf "%.4f %d %.2f %.2f\n", e - s, k, u, y }' "$stats" >>"$results/$name"
}

# --- report -----------------------------------------------------------------------

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column_of() { cut -d' ' -f"$2" "$results/$1"; }
seconds() { column_of "$1" 1 | median; }
spread() { column_of "$1" 1 | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f–%.3f", lo, hi }'; }
peak_mib() { column_of "$1" 2 | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
cpu() { printf '%.2f + %.2f' "$(column_of "$1" 3 | median)" "$(column_of "$1" 4 | median)"; }

report() {  # PRESET CORPUS
  local preset=$1 corpus=$2 bytes files pages
  bytes=$(du -sb "$corpus/site" | cut -f1)
  files=$(find "$corpus/site" -type f | wc -l)
  printf '\n### %s: %s files, %s MB, %s runs each\n\n' "$preset" "$files" $((bytes / 1000000)) "$runs"
  printf '| contestant | median s | min–max s | × A | CPU s, user + system | peak RSS MiB | files written |\n'
  printf '|---|---:|---:|---:|---:|---:|---:|\n'
  local a name written
  a=$(seconds A)
  for name in "${contestants[@]}"; do
    written=$files
    [[ $name == A ]] || written=$(<"$results/$name.written")
    awk -v n="$name" -v s="$(seconds "$name")" -v a="$a" -v sp="$(spread "$name")" -v c="$(cpu "$name")" \
      -v k="$(peak_mib "$name")" -v w="$written" \
      'BEGIN { printf "| %s | %.3f | %s | %.2f | %s | %s | %s |\n", n, s, sp, s / a, c, k, w }'
  done
  printf '\n| tree | A s | B s | B/A | C s | C/A | D s | D/A | files written in D | peak RSS MiB A / B / C / D |\n'
  printf '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n'
  awk -v t="$preset" -v a="$a" -v b="$(seconds B)" -v c="$(seconds C)" -v d="$(seconds D)" \
    -v w="$(<"$results/D.written")" -v r="$(peak_mib A) / $(peak_mib B) / $(peak_mib C) / $(peak_mib D)" \
    'BEGIN { printf "| %s | %.3f | %.3f | %.2f | %.3f | %.2f | %.3f | %.2f | %s | %s |\n",
                    t, a, b, b / a, c, c / a, d, d / a, w, r }'
  awk -v b="$(seconds B)" -v c="$(seconds C)" -v a="$a" 'BEGIN {
    printf "\ntargets: B ≤ 0.80 × A: %.2f, %s; C ≤ 0.85 × A: %.2f, %s\n",
           b / a, b / a <= 0.80 ? "met" : "not met", c / a, c / a <= 0.85 ? "met" : "not met" }'
}

# strace -c -f of one run of each, from the same states as the timed runs.
count_syscalls() {  # CORPUS CHANGED
  local name command
  for name in "${contestants[@]}"; do
    make_state "$name" "$1" "$work/destination"
    command_for "$name" "$1" "$2" "$work/destination"
    printf '\n%s, system calls (strace -c -f):\n\n' "$name"
    strace -c -f -o "$work/strace.txt" "${command[@]}" >/dev/null
    # The header, the 20 costliest calls and the total.
    awk 'NR <= 22 || /total$/' "$work/strace.txt"
  done
  rm -f "$work/strace.txt"
}

bench_preset() {
  local preset=$1 corpus changed round index
  corpus=$(site_of "$preset")
  changed=$(changed_inputs "$preset" "$corpus")
  results="$work/results-$preset"
  rm -rf "$results" && mkdir -p "$results"
  # Everything read is in memory before the first run, and stays so: the
  # corpora are small next to the page cache.
  find "$corpus/site" "$changed/site" -type f -exec cat {} + >/dev/null
  check_updates "$corpus" "$changed"
  # Each round takes the contestants in turn, starting one further on, so
  # that a slow spell of the machine, or what one run leaves the kernel to
  # do, falls on all of them alike.
  for ((round = 0; round < runs; round++)); do
    for ((index = 0; index < ${#contestants[@]}; index++)); do
      time_once "${contestants[(round + index) % ${#contestants[@]}]}" "$corpus" "$changed"
    done
  done
  report "$preset" "$corpus"
  [[ $syscalls == no ]] || count_syscalls "$corpus" "$changed"
  rm -rf "$work/destination"
}

printf '# pagemigrate --update benchmark, %s, %s cores%s, %s\n' "$(uname -srm)" "$(nproc --all)" \
  "${cpus:+, timed runs on processors $cpus}" "$(date -u +%Y-%m-%d)"
for preset in "${presets[@]}"; do bench_preset "$preset"; done
