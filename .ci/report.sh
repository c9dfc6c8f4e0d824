# Sourced by .ci/run: its steps, the runs of the tests whose times it keeps,
# and the report of both that ends the run. Everything is kept in $report.

# Past this many seconds the run warns, naming its slowest step.
CI_SECONDS_AIMED_AT=2100

step_name=
step_start=0
steps_done=0
end_step() {
  [[ -n $step_name ]] || return 0
  echo "== $step_name: $((SECONDS - step_start)) s"
  printf '%s\t%s\n' "$((SECONDS - step_start))" "$step_name" >>"$report/steps"
  step_name=
}
# Each step's heading says how long the run has taken so far; its end, how
# long the step took.
step() {
  end_step
  step_name=$1
  step_start=$SECONDS
  steps_done=$((steps_done + 1))
  echo "== $1 (at ${SECONDS} s)"
}

# Runs a ctest command, keeping each test's time under the step's name.
timed() { "$@" | tee -a "$report/ctest.$steps_done"; }

# Runs the e2e tables of a GoogleTest program at -j 1 and at 16 jobs at once,
# in as many shards in all as there are processors, each shard's times kept in
# TIMES (a folder the program may write to). The command is given as
# PREFIX... -- PROGRAM, where PREFIX ends in env and its settings, so that
# each shard's own settings follow them. A command run in the background
# would start with SIGINT ignored, which the tool keeps, so the shards start
# with every signal as ctest gives it.
e2e_tables_at_both_job_counts() {
  local times=$1 prefix=() program
  shift
  while [[ $1 != -- ]]; do prefix+=("$1") && shift; done
  program=$2
  local shards=$(($(nproc) / 2)) pids=() logs=() failed=0
  ((shards >= 1)) || shards=1
  for jobs in 1 16; do
    for ((shard = 0; shard < shards; shard++)); do
      local name="jobs$jobs.shard$shard"
      env --default-signal "${prefix[@]}" PAGEMIGRATE_TOOL_JOBS=$jobs GTEST_TOTAL_SHARDS=$shards \
        GTEST_SHARD_INDEX=$shard "$program" --gtest_brief=1 --gtest_output="xml:$times/$name.xml" \
        >"$report/$name.log" 2>&1 &
      pids+=($!)
      logs+=("$report/$name.log")
    done
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      failed=1
      cat "${logs[$i]}"
    fi
  done
  # GoogleTest's own report: a testcase's name, its time, then its suite.
  for xml in "$times"/*.xml; do
    [[ -f $xml ]] || continue
    sed -nE 's/.*<testcase name="([^"]*)".* time="([^"]*)".* classname="([^"]*)".*/\2\t\3.\1/p' "$xml" |
      sed "s|\$|\t$(basename "$xml" .xml)|" >>"$report/gtest.$steps_done"
    rm -f "$xml"
  done
  return $failed
}

# Each ctest line of a finished test gives its number, name and seconds.
tests_of_step() {
  local n=$1 name
  name=$(sed -n "${n}p" "$report/names")
  if [[ -f $report/ctest.$n ]]; then
    sed -nE 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2\t\1/p' "$report/ctest.$n" | sed "s|\$|\t$name|"
  fi
  if [[ -f $report/gtest.$n ]]; then
    awk -F'\t' -v step="$name" '{ print $1 "\t" $2 "\t" step ", " $3 }' "$report/gtest.$n"
  fi
}

finish_report() {
  local status=$?
  # The report says what it can; a failure in it must not hide the run's.
  set +e +o pipefail
  local failed_in=$step_name
  end_step
  echo "== each step's time (the run took $SECONDS s in all)"
  awk -F'\t' '{ printf "%6d s  %s\n", $1, $2 }' "$report/steps"
  # The step names in the order they ran, for the tests' lines.
  awk -F'\t' '{ print $2 }' "$report/steps" >"$report/names"
  echo "== the 25 slowest tests"
  for ((n = 1; n <= steps_done; n++)); do tests_of_step "$n"; done |
    sort -t$'\t' -k1,1 -rn | head -25 | awk -F'\t' '{ printf "%8.2f s  %s  (%s)\n", $1, $2, $3 }'
  if ((SECONDS > CI_SECONDS_AIMED_AT)); then
    echo "warning: the run took $SECONDS s, more than the $CI_SECONDS_AIMED_AT s aimed at; its slowest step was" \
      "$(sort -t$'\t' -k1,1 -rn "$report/steps" | head -1 | awk -F'\t' '{ printf "%s (%d s)", $2, $1 }')"
  fi
  ((status == 0)) || echo "== the run failed, with status $status, in: $failed_in"
  rm -rf "$report"
  exit "$status"
}
