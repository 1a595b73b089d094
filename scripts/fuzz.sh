#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each of them for
# SECONDS. Fails on any crash, sanitizer report, leak, time-out or memory
# blow-up; the input that did it is kept under <build-dir>/fuzz-artifacts/.
# Usage: scripts/fuzz.sh SECONDS [build-dir] [target...]
# The corpus of each target grows in <build-dir>/fuzz-corpus/<target> and is
# seeded from examples/ and tests/data on every run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS [build-dir] [target...]}"
build="${2:-$root/build-fuzz}"
shift $(($# < 2 ? $# : 2))
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
all_targets=(fuzz_read_graph fuzz_build_dataset fuzz_db_load fuzz_vf_dataset fuzz_vf_query fuzz_image_load)
targets=("${@:-${all_targets[@]}}")

packages=(clang libclang-rt-14-dev cmake make libboost-graph-dev libboost-filesystem-dev libgtest-dev libtbb-dev
          libssl-dev)
. "$root/scripts/ensure_packages.sh"
ensure_packages fuzz "${packages[@]}"

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
log="$(mktemp)"
scratch="$(mktemp -d)"
trap 'rm -rf "$log" "$scratch"' EXIT
if ! { CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSERA_FUZZ=ON &&
       cmake --build "$build" -j "$jobs" --target fuzz_targets tessera_console_1; } >"$log" 2>&1; then
  cat "$log"
  echo "fuzz: build failed in $build" >&2
  exit 1
fi

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# Seeds. One-record files are query files; datasets are cut into pieces of
# a few records so that the seeds stay below the length limit.
queries=("$root"/examples/*_queries/* "$root"/tests/data/tiny/tiny_queries/*)
datasets=("$root"/examples/tiny.txt "$root"/tests/data/tiny/tiny.txt)
mkdir -p "$scratch/pieces"
awk -v out="$scratch/pieces/molecules40_" '/^#/ { if (n++ % 3 == 0) f = out int((n - 1) / 3) } { print > f }' \
  "$root/examples/molecules40.txt"
pieces=("$scratch"/pieces/*)

seed() {  # seed TARGET PREFIX-BYTE FILE...
  local dir="$corpus/$1" prefix="$2"
  shift 2
  mkdir -p "$dir"
  for f in "$@"; do
    local name
    name="$(basename "$(dirname "$f")")_$(basename "$f")"
    if [ -n "$prefix" ]; then
      { printf "\\x$prefix"; cat "$f"; } >"$dir/seed_${name}_$prefix"
    else
      cp "$f" "$dir/seed_$name"
    fi
  done
}
seed fuzz_read_graph "" "${queries[@]}" "${datasets[@]}"
seed fuzz_build_dataset "" "${datasets[@]}" "${pieces[@]}" "${queries[@]}"
# The first byte of these two targets picks the reader's mode.
for b in 08 18 28 38; do seed fuzz_vf_dataset "$b" "${datasets[@]}"; done
for b in 03 13 23 33; do seed fuzz_vf_dataset "$b" "${pieces[@]}"; done
for b in 00 01 02 04 05 06; do seed fuzz_vf_query "$b" "${queries[@]}"; done
# The database of the dataset that the db_load target keeps beside it.
mkdir -p "$scratch/build/res"
cp "$root/examples/tiny.txt" "$scratch/build/"
(cd "$scratch/build" && "$build/tessera_console_1" -bb tiny.txt res/ >/dev/null)
mkdir -p "$corpus/fuzz_db_load"
cp "$scratch/build/database.data" "$corpus/fuzz_db_load/seed_tiny.data"
# The image of that database, for the image reader's target.
mkdir -p "$corpus/fuzz_image_load"
cp "$scratch/build/database.data.image" "$corpus/fuzz_image_load/seed_tiny.image"

failed=()
for t in "${targets[@]}"; do
  max_len=4096
  [ "$t" = fuzz_db_load ] && max_len=8192
  [ "$t" = fuzz_image_load ] && max_len=16384
  out="$build/fuzz-$t.log"
  echo "fuzz: $t for ${seconds}s"
  status=0
  # -close_fd_mask=3 drops the tool's own console output; libFuzzer and the
  # sanitizers keep writing to the real standard error.
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
    -close_fd_mask=3 -print_final_stats=1 -dict="$root/fuzz/graph_list.dict" \
    -artifact_prefix="$artifacts/$t-" "$corpus/$t" >"$out" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE' "$out" | tail -1 | sed "s/^/fuzz: $t /" || true
  if [ "$status" -ne 0 ] ||
     grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz property broken' "$out"; then
    echo "fuzz: $t FAILED (status $status); last lines of $out:" >&2
    tail -60 "$out" >&2
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
