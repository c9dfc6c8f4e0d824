# Steps shared by the install and package checks; sourced, not run.

# To standard error, so that it shows from inside a command substitution too.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Makes one package with CPack into the folder WORK/package and prints its
# path. Usage: make_package CPACK CPACK_CONFIG GENERATOR SUFFIX WORK
make_package() {
  "$1" --config "$2" -G "$3" -B "$5/package" >"$5/cpack.log" 2>&1 ||
    { cat "$5/cpack.log" >&2; fail "cpack failed"; }
  made=$(find "$5/package" -maxdepth 1 -name "*.$4")
  [ -n "$made" ] && [ "$(printf '%s\n' "$made" | wc -l)" = 1 ] || fail "cpack made these packages: $made"
  printf '%s\n' "$made"
}

absolute() {
  (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")")
}

# Runs TOOL on the example site from inside DIR, into DIR/out, keeping its
# log and exit status. The destination is named relative to DIR so that two
# runs print the same bytes.
migrate_example() {
  tool=$1
  dir=$2
  site=$(absolute "$SOURCE_DIR/examples/site")
  insert_file=$(absolute "$SOURCE_DIR/examples/insert.txt")
  mkdir -p "$dir/out"
  (
    cd "$dir" || exit 1
    if "$tool" "$site" out "$insert_file" 2 >log; then
      echo 0 >status
    else
      echo $? >status
    fi
  )
}

tree_listing() {
  (cd "$1" && find . -exec stat -c '%n %A' {} + | LC_ALL=C sort)
}

# Fails unless the installed tool migrates the example site exactly as the
# tool of the build tree does: same log bytes, exit status, files and modes.
same_migration_as_build() {
  installed=$(absolute "$1")
  built=$(absolute "$2")
  work=$3
  migrate_example "$installed" "$work/installed"
  migrate_example "$built" "$work/built"
  [ "$(cat "$work/built/status")" = 0 ] || fail "the build tree's tool failed on the example site"
  [ -s "$work/built/log" ] || fail "the build tree's tool printed nothing"
  cmp "$work/installed/status" "$work/built/status" || fail "exit statuses differ"
  cmp "$work/installed/log" "$work/built/log" || fail "logs differ"
  diff -r "$work/installed/out" "$work/built/out" || fail "destination trees differ"
  [ "$(tree_listing "$work/installed/out")" = "$(tree_listing "$work/built/out")" ] ||
    fail "destination modes differ"
}
