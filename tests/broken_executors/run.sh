#!/usr/bin/env bash
# Builds a scratch copy of the tree with each broken executor in turn and
# expects at least one of the executor tests to fail on it: a patch that no
# test notices shows a hole in the tests, and one that no longer applies
# fails the run too. .ci/run runs it.
#   bash tests/broken_executors/run.sh [PATCH...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
jobs=$(nproc)
# The tests that hold the executors to their promises.
tests='^driver\.|^e2e\.(jobs16\.)?(Interruption|InterruptedStep|HandleLimit|WorkAhead|StalledOutput)\.|Differential'

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/src"
git -C "$top" ls-files -z | (cd "$top" && xargs -0 tar -cf -) | tar -xf - -C "$scratch/src"
cmake -S "$scratch/src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1

patches=("$@")
((${#patches[@]})) || patches=("$here"/*.patch)
unnoticed=0
for patch in "${patches[@]}"; do
  name=$(basename "$patch" .patch)
  if ! patch -s -d "$scratch/src" -p1 <"$patch"; then
    echo "$name: does not apply to this tree any more; make it again"
    unnoticed=1
    continue
  fi
  if ! cmake --build "$scratch/build" -j "$jobs" >"$scratch/build.log" 2>&1; then
    echo "$name: does not build"
    tail -20 "$scratch/build.log"
    unnoticed=1
  elif ctest --test-dir "$scratch/build" -R "$tests" -j "$jobs" --timeout 120 >"$scratch/test.log" 2>&1; then
    echo "$name: NOT NOTICED by any test"
    unnoticed=1
  else
    failed=$(grep -E '\((Failed|Timeout)\)' "$scratch/test.log" | awk '{print $3}')
    echo "$name: noticed by $(wc -l <<<"$failed") tests, such as $(head -1 <<<"$failed")"
  fi
  patch -s -R -d "$scratch/src" -p1 <"$patch"
done
exit $unnoticed
