#!/usr/bin/env bash
# Installs what is missing, builds the tool, then runs the build command and
# the find command on both example sets of examples/, each in a scratch
# working directory of its own under examples/run/, and shows the files they
# wrote.
# Usage: scripts/run_example.sh [find switches...]   e.g. -s, -n, -l
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
scratch="$root/examples/run"

echo "Building the tool in $build ..."
"$root/scripts/setup.sh" "$build"
tool="$build/tessera_console_1"

# The tool writes "database.data", its sum file and the transient matches
# file into its working directory, so each set runs on copies in a fresh
# directory and the sources in examples/ are never written to.
rm -rf "$scratch"
mkdir -p "$scratch"

run() {
  echo
  echo "\$ tessera_console_1 $*"
  "$tool" "$@"
}

run_set() {
  local name="$1" dataset="$2" queries="$3"
  shift 3
  local dir="$scratch/$name"
  mkdir -p "$dir/results"
  cp "$root/examples/$dataset" "$dir/$dataset"
  cp -r "$root/examples/$queries" "$dir/queries"
  echo
  echo "=== $name: working directory $dir"
  cd "$dir"
  run -bb "$dataset" results/
  run -fb "$@" "$dataset" queries/ results/
  # --mappings writes a directory of files, one per query.
  local f
  while IFS= read -r f; do
    echo
    echo "--- $f"
    cat "$f"
    echo  # report files end without a line break
  done < <(find results -type f | LC_ALL=C sort)
  cd "$root"
}

run_set tiny tiny.txt tiny_queries "$@"
run_set molecules molecules40.txt molecules_queries "$@"
echo
echo "All output files are in $scratch"
