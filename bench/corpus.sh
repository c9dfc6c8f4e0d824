# Sourced by the benchmark scripts, which set $work and $build.

corpus() {  # PRESET -> folder holding site/ and insert.txt, made once
  local folder="$work/corpus-$1"
  if [[ ! -e $folder/.complete ]]; then
    rm -rf "$folder"
    echo "making the $1 corpus in $folder" >&2
    "$build/pagemigrate_make_corpus" "$1" "$folder"
    touch "$folder/.complete"
  fi
  echo "$folder"
}
