#!/usr/bin/env bash
# Builds the tool with each broken executor in turn and expects at least one
# of the executor tests to fail on it: a patch that no test notices shows a
# hole in the tests, and one that no longer applies fails the run too.
# .ci/run runs it.
#   bash tests/broken_executors/run.sh [--tree BUILD] [PATCH...]
# With --tree, BUILD is a configured build tree of this checkout: each patch
# is applied to the checkout itself and taken out again, so only what it
# touches is built again. Without it, a scratch copy is built from nothing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
jobs=$(nproc)
# The tests that hold the executors to their promises.
tests='^driver\.|^e2e\.(jobs16\.)?(Interruption|InterruptedStep|HandleLimit|WorkAhead|StalledOutput)\.|Differential'

tree=
if [[ ${1-} == --tree ]]; then
  tree=$(cd "$2" && pwd) || exit 1
  shift 2
fi
scratch=$(mktemp -d)
applied=
patched_tree=
# A tree of the checkout is left built from the checkout as it was.
cleanup() {
  [[ -n $applied ]] && patch -s -R --no-backup-if-mismatch -d "$source" -p1 <"$applied"
  if [[ -n $patched_tree ]] && ! cmake --build "$tree" -j "$jobs" --target driver_tests e2e_tests >/dev/null 2>&1; then
    echo "$tree: not built again after the patches; build it before using it"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
if [[ -n $tree ]]; then
  source=$top
  patched_tree=$tree
else
  source=$scratch/src
  tree=$scratch/build
  mkdir "$source"
  git -C "$top" ls-files -z | (cd "$top" && xargs -0 tar -cf -) | tar -xf - -C "$source"
  cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi

# Stops at the first test that fails; succeeds only if every test passed.
passes() {
  ctest --test-dir "$tree" -R "$1" -E '^wine\.' -j "$jobs" --timeout 120 --stop-on-failure >"$scratch/test.log" 2>&1
}

# Each patch may name, in a first line "Caught first by: REGEX", the tests
# known to catch it: they run before the rest, which run only if none fails.
first_tests() { sed -n '1s/^Caught first by: //p' "$1"; }

patches=("$@")
((${#patches[@]})) || patches=("$here"/*.patch)
unnoticed=0
for patch in "${patches[@]}"; do
  name=$(basename "$patch" .patch)
  # Tried first, so that one that no longer applies leaves no hunk and no
  # reject behind in the checkout.
  if ! patch -s --dry-run -d "$source" -p1 <"$patch" >/dev/null ||
    ! patch -s --no-backup-if-mismatch -d "$source" -p1 <"$patch"; then
    echo "$name: does not apply to this tree any more; make it again"
    unnoticed=1
    continue
  fi
  applied=$patch
  first=$(first_tests "$patch")
  if ! cmake --build "$tree" -j "$jobs" --target driver_tests e2e_tests >"$scratch/build.log" 2>&1; then
    echo "$name: does not build"
    tail -20 "$scratch/build.log"
    unnoticed=1
  elif { [[ -z $first ]] || passes "$first"; } && passes "$tests"; then
    echo "$name: NOT NOTICED by any test"
    unnoticed=1
  else
    caught=$(grep -m1 -E '\((Failed|Timeout)\)' "$scratch/test.log" | sed -E 's/^[[:space:]]*[0-9]+ - ([^ ]+).*/\1/')
    echo "$name: noticed by $caught"
  fi
  patch -s -R --no-backup-if-mismatch -d "$source" -p1 <"$patch"
  applied=
done
exit $unnoticed
