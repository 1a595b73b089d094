#!/usr/bin/env bash
# Benchmarks the tool's build (-bb) and find (-fb, -fb -s, -fb -n) commands
# against a no-index baseline (Boost.Graph VF2 on every pair), checks that
# both count the same, runs a thread series with RDKit's SubstructLibrary as
# a peer, and prints one table; the table, one CSV row per run and a record
# of the machine go to an output directory.
#
# Usage: bash bench/run.sh [options] [DATASET [QUERY_DIR]]
# (an option's value may also follow '=': --trials=5)
#   --replicate K    headline dataset = DATASET replicated K times
#   --target-graphs N  without --replicate: replicate DATASET to about N
#                    graphs (default 40000 for the bundled molecules, which
#                    makes K = 52; a DATASET given is used once)
#   --trials K       every timed run K times: min, median and max (default 1)
#   --no-baseline    no runs of the no-index baseline (and no ratios to it)
#   --size-by KIND   the paper table's query size: edges (default) or vertices
#   --time-digits D  decimals of the tool's time columns, 3 to 9 (default 6)
#   --timeout S      per-query time limit in seconds, given to the tool
#                    (--timeout=S) and to the baseline
#   --threads LIST   thread series, e.g. 1,2,4,8,all (default: 1,2,4,8 below
#                    the core count, and all); 'none' skips the series
#   --no-rdkit       no RDKit SubstructLibrary peer rows
#   --networkx       networkx's VF2 as a peer (small sets: every pair in Python)
#   --external-matcher PATH  a matcher binary that reads RI's .gfu files as a
#                    peer, started per query as PATH ARGS
#   --external-args ARGS  its arguments, {target} and {query} for the files
#                    (default "mono gfu {target} {query}")
#   --peer-timeout S per-query limit of those two peers (default 60)
#   --network        the dense network case instead (generated graphs shaped
#                    like protein-interaction networks; long: see the README)
#   --network-graphs N  only the first N (1-10) of its graphs, for a trial
#                    on a small machine
#   --quick          small run: DATASET once, threads 1 and 2, scale series 1, 2
#   --scale N        a last step on DATASET replicated N times (826: 640,150
#                    graphs of the bundled molecules): built, then loaded (a
#                    find on an empty queries directory) with its image and
#                    without; minutes and gigabytes, kept out of CI
#   --out DIR        output directory (default: bench-out/<date>-<time> under
#                    the working directory, or beside the source tree when
#                    the working directory is inside it)
#   --build-dir DIR  Release build directory (default: build-bench/)
#   --keep           keep the scratch directory (logs, result files)
set -euo pipefail
# The whole script is one compound command, read before it starts: a run
# takes minutes, and a checkout or edit of this file meanwhile must not
# change what the rest of the run does.
{

root="$(cd "$(dirname "$0")/.." && pwd)"
command_line=("$0" "$@")
dataset="$root/bench/data/molecules.txt"
query_dir="$root/bench/data/queries"
build_dir="$root/build-bench"
replicate=""
big_scale=""
trials=1
timeout=""
threads_list=""
rdkit=1
network=0
net_graphs=10
quick=0
keep=0
out_dir=""
target_graphs=""
baseline_runs=1
peers=()
external=""
external_args=""
peer_timeout=60
size_by=edges
time_digits=6
python=/usr/bin/python3 # Debian's RDKit and networkx live there

die() {
  echo "bench: $*" >&2
  exit 1
}

note() { echo "bench: $*" >&2; }

usage() {
  sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'
}

positional=()
while (($#)); do
  # --name=value is --name value.
  if [[ $1 =~ ^(--[a-z-]+)=(.*)$ ]]; then
    set -- "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${@:2}"
  fi
  case "$1" in
    --replicate | --trials | --target-graphs | --scale)
      (($# >= 2)) || die "$1 needs a number"
      [[ $2 =~ ^[1-9][0-9]{0,8}$ ]] || die "$1 needs a positive whole number, got '$2'"
      case "$1" in
        --replicate) replicate="$2" ;;
        --trials) trials="$2" ;;
        --scale) big_scale="$2" ;;
        *) target_graphs="$2" ;;
      esac
      shift 2
      ;;
    --size-by)
      (($# >= 2)) || die "--size-by needs edges or vertices"
      [[ $2 == edges || $2 == vertices ]] || die "--size-by needs edges or vertices, got '$2'"
      size_by="$2"
      shift 2
      ;;
    --time-digits)
      (($# >= 2)) || die "--time-digits needs a number"
      [[ $2 =~ ^[3-9]$ ]] || die "--time-digits needs a whole number from 3 to 9, got '$2'"
      time_digits="$2"
      shift 2
      ;;
    --no-baseline) baseline_runs=0; shift ;;
    --networkx) peers+=(networkx); shift ;;
    --external-matcher)
      (($# >= 2)) || die "--external-matcher needs the path of a program"
      [[ -x $2 && -f $2 ]] || die "--external-matcher: '$2' is not an executable file"
      external="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
      peers+=(external)
      shift 2
      ;;
    --external-args)
      (($# >= 2)) || die "--external-args needs the arguments"
      external_args="$2"
      shift 2
      ;;
    --peer-timeout)
      (($# >= 2)) || die "--peer-timeout needs seconds"
      [[ $2 =~ ^[0-9]*\.?[0-9]+$ && $2 =~ [1-9] ]] || die "--peer-timeout needs decimal seconds above 0, got '$2'"
      peer_timeout="$2"
      shift 2
      ;;
    --repeat) die "--repeat is now --replicate K (the dataset replicated K times)" ;;
    --timeout)
      (($# >= 2)) || die "--timeout needs seconds"
      [[ $2 =~ ^[0-9]*\.?[0-9]+$ && $2 =~ [1-9] ]] ||
        die "--timeout needs decimal seconds above 0, got '$2'"
      timeout="$2"
      shift 2
      ;;
    --threads)
      (($# >= 2)) || die "--threads needs a list like 1,2,4,all"
      [[ $2 =~ ^(none|((all|[1-9][0-9]*),)*(all|[1-9][0-9]*))$ ]] ||
        die "--threads needs a list of thread counts and 'all', or 'none', got '$2'"
      threads_list="$2"
      shift 2
      ;;
    --network-graphs)
      (($# >= 2)) || die "--network-graphs needs a number"
      [[ $2 =~ ^([1-9]|10)$ ]] || die "--network-graphs needs a whole number from 1 to 10, got '$2'"
      net_graphs="$2"
      shift 2
      ;;
    --no-rdkit) rdkit=0; shift ;;
    --network) network=1; shift ;;
    --quick) quick=1; shift ;;
    --keep) keep=1; shift ;;
    --out | --build-dir)
      (($# >= 2)) || die "$1 needs a directory"
      if [[ $1 == --out ]]; then out_dir="$2"; else build_dir="$2"; fi
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} <= 2)) || die "at most a dataset and a query directory (see --help)"
((network && quick)) && die "--network and --quick exclude each other: the network case is never quick"
((network && ${#positional[@]})) && die "--network makes its own dataset and queries"
if ((${#positional[@]} >= 1)); then
  dataset="${positional[0]}"
elif [[ -z $target_graphs ]]; then
  target_graphs=40000
fi
((${#positional[@]} >= 2)) && query_dir="${positional[1]}"
if ((!network)); then
  [[ -f $dataset ]] || die "dataset file not found: '$dataset'"
  [[ -d $query_dir ]] || die "query directory not found: '$query_dir'"
  dataset="$(cd "$(dirname "$dataset")" && pwd)/$(basename "$dataset")"
  query_dir="$(cd "$query_dir" && pwd)"
fi

mkdir -p "$build_dir" || die "cannot create the build directory '$build_dir'"
build_dir="$(cd "$build_dir" && pwd)" # the runs happen in other directories

# The output stays out of the source tree, so a run never shows up as a
# change to commit.
inside_root() { [[ $1 == "$root" || $1 == "$root"/* ]]; }
stamp=$(date '+%Y%m%d-%H%M%S')
if [[ -z $out_dir ]]; then
  if inside_root "$PWD"; then out_dir="$(dirname "$root")/bench-out/$stamp"; else out_dir="$PWD/bench-out/$stamp"; fi
fi
mkdir -p "$out_dir" || die "cannot create the output directory '$out_dir'"
out_dir="$(cd "$out_dir" && pwd)"
inside_root "$out_dir" && die "the output directory '$out_dir' is inside the source tree; give --out DIR outside it"

if [[ ! -x /usr/bin/time ]]; then
  # Peak memory comes from GNU time's verbose report.
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    note "installing GNU time"
    apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null ||
      die "could not install the 'time' package"
  else
    die "/usr/bin/time is missing: install the 'time' package"
  fi
fi
for tool in cmake awk find sort cmp "$python"; do
  command -v "$tool" >/dev/null || die "'$tool' is required"
done

# Absolute, so that no path handed to the tool begins with '-' (a switch).
scratch_parent="$(cd "${TMPDIR:-/tmp}" && pwd)" || die "TMPDIR '${TMPDIR}' is not a directory"
scratch="$(mktemp -d "$scratch_parent/tessera_bench.XXXXXX")"

child=""
sampler=""
cleanup() {
  local status=$?
  [[ -n $sampler ]] && { kill "$sampler" 2>/dev/null || true; }
  if [[ -n $child ]]; then
    # /usr/bin/time does not pass signals on, so its command is ended first.
    pkill -TERM -P "$child" 2>/dev/null || true
    kill -TERM "$child" 2>/dev/null || true
    wait "$child" 2>/dev/null || true
  fi
  if ((keep)); then
    note "scratch files kept in $scratch"
  else
    rm -rf "$scratch"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# run_timed NAME DIR COMMAND...: runs COMMAND in DIR under GNU time; output in
# $scratch/NAME.log, time report in $scratch/NAME.time. Waiting on a
# background job keeps the script responsive to signals.
run_timed() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && exec /usr/bin/time -v -o "$scratch/$name.time" "$@") >"$scratch/$name.log" 2>&1 &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

fail_with_log() {
  local name=$1
  shift
  echo "---- last lines of $scratch/$name.log" >&2
  tail -n 20 "$scratch/$name.log" >&2 || true
  keep=1
  die "$*"
}

# The bookkeeping: every timed run is recorded under $state by name
# (NAME_t1 .. NAME_tK for trials); the checks, runs.csv and the tables are
# made from those records.
state="$scratch/state"
harness() { "$python" "$root/bench/harness/commands.py" "$@"; }
trial_names() { local t; for ((t = 1; t <= trials; t++)); do echo "$1_t$t"; done; }
get() { harness get "$state" "$@"; } # spread|median|peak_mb|sums NAME

csv="$out_dir/runs.csv"
: >"$csv"
# ---- which of the newer switches this build of the tool has
tool_has() { # SWITCH: listed in the tool's help
  grep -q -- "$1" "$scratch/help.txt"
}

echo "bench: building the Release tool, baseline and query generator in $build_dir" >&2
if ! { cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build_dir" -j2 --target tessera_console_1 tessera_baseline make-queries; } >"$scratch/cmake.log" 2>&1; then
  fail_with_log cmake "the Release build failed"
fi
tool="$build_dir/tessera_console_1"
baseline="$build_dir/bench/baseline/tessera_baseline"
make_queries="$build_dir/tools/make-queries"
[[ -x $tool && -x $baseline && -x $make_queries ]] || die "built programs not found in $build_dir"
"$tool" --help >"$scratch/help.txt" 2>&1 || true

has_j=0 has_timeout=0 has_order=0
notes=()
tool_has '-j<N>' && has_j=1
has_cq=0
tool_has '--concurrent-queries' && has_cq=1
tool_has '--order' && has_order=1
if tool_has '--timeout'; then
  # Listed is not yet working: a limited run must mark its queries.
  mkdir -p "$scratch/probe/q" "$scratch/probe/r"
  printf '#0\n2\nC\nO\n1\n0 1\n' >"$scratch/probe/data.txt"
  printf '#q\n2\nC\nO\n1\n0 1\n' >"$scratch/probe/q/q.txt"
  if (cd "$scratch/probe" && "$tool" -bb "$scratch/probe/data.txt" "$scratch/probe/r/" &&
    "$tool" -fb -s --timeout=1000 "$scratch/probe/data.txt" "$scratch/probe/q/" "$scratch/probe/r/") \
    >"$scratch/probe.log" 2>&1 && head -n 1 "$scratch/probe/r/details_data.txt" | grep -q ',TimedOut$'; then
    has_timeout=1
  fi
fi
tool_digits=() build_digits=()
if tool_has '--time-digits'; then
  tool_digits=("--time-digits=$time_digits")
  # Builds that know the switch write their report's time with its decimals.
  mkdir -p "$scratch/probe/b"
  printf '#0\n2\nC\nO\n1\n0 1\n' >"$scratch/probe/b/data.txt"
  if (cd "$scratch/probe/b" && "$tool" -bb --time-digits=6 data.txt ./) >"$scratch/probe_b.log" 2>&1 &&
    tail -n 1 "$scratch/probe/b/resbuild.txt" | grep -q '\.[0-9]\{6\}$'; then
    build_digits=("--time-digits=$time_digits")
  fi
else
  notes+=("this build of the tool has no --time-digits: its times have 3 decimals")
fi
# Every run of the tool keeps its run report (every phase and query at full
# resolution, the machine, the inputs' digests) as reports/<run name>.json.
report_dir=""
if tool_has '--run-report'; then
  report_dir="$out_dir/reports"
  mkdir -p "$report_dir"
fi
# The tool's own results_ follow the size kind of the paper table.
if [[ $size_by == vertices ]] && tool_has '--size-by'; then
  tool_digits+=("--size-by=vertices")
fi
tool_timeout=()
if [[ -n $timeout ]]; then
  if ((has_timeout)); then
    tool_timeout=("--timeout=$timeout")
  else
    notes+=("this build of the tool has no working --timeout (no TimedOut column) yet: the limit of $timeout s applies to the baseline only")
  fi
fi
base_timeout=()
[[ -n $timeout ]] && base_timeout=("--timeout=$timeout")

cores=$(nproc 2>/dev/null || echo 1)
if [[ -z $threads_list ]]; then
  if ((quick)); then threads_list="1,2"; else threads_list="1,2,4,8,all"; fi
fi
series_threads=() # numbers; "all" becomes the core count, repeats dropped
if [[ $threads_list != none ]]; then
  declare -A seen_threads=()
  IFS=, read -r -a wanted <<<"$threads_list"
  for t in "${wanted[@]}"; do
    [[ $t == all ]] && t=$cores
    ((t <= cores)) || { notes+=("thread count $t left out: the machine has $cores cores"); continue; }
    [[ -n ${seen_threads[$t]:-} ]] && continue
    seen_threads[$t]=1
    series_threads+=("$t")
  done
  mapfile -t series_threads < <(printf '%s\n' "${series_threads[@]}" | sort -n)
fi
if ((rdkit)) && ((${#series_threads[@]} == 0)); then
  rdkit=0
  notes+=("no RDKit peer rows: they follow the thread series, and it is 'none'")
fi
if ((rdkit)) && ! "$python" -c 'import rdkit.Chem.rdSubstructLibrary' 2>/dev/null; then
  rdkit=0
  notes+=("no RDKit peer rows: $python cannot import RDKit (Debian package python3-rdkit)")
fi

# ---- the environment of the run: written now, and again at the end with
# the load and CPU steal sampled meanwhile and the checksums of the inputs
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -n 1)
# Started as the program itself, not through harness(), so that $! is the
# sampler and ending it ends no one else.
"$python" "$root/bench/harness/commands.py" sample "$scratch/load.tsv" --interval 1 </dev/null >/dev/null 2>&1 &
sampler=$!
env_inputs=()
write_environment() {
  harness environment --root "$root" --build-dir "$build_dir" --out "$out_dir/environment.txt" \
    --json "$out_dir/environment.json" --samples "$scratch/load.tsv" "${env_inputs[@]}" \
    --set "trials=$trials" --set "timeout=${timeout:-none}" --set "threads=${series_threads[*]:-none}" \
    --set "replicate=${replicate:-1}" --set "size_by=$size_by" --set "time_digits=$time_digits" \
    -- "${command_line[@]}" || { keep=1; exit 1; }
}
write_environment

# One tool command in the working directory $scratch/$1 (where database.data lives).
tool_build() { # WORKDIR NAME DATASET [SWITCH...]
  local work=$1 name=$2 data=$3
  shift 3
  mkdir -p "$scratch/$work/res"
  rm -f "$scratch/$work/res/resbuild.txt" # one row per build: the record takes the last
  local report=()
  if [[ -n $report_dir ]]; then report=("--run-report=$report_dir/$name.json"); fi
  run_timed "$name" "$scratch/$work" "$tool" -bb "$@" "${build_digits[@]}" "${report[@]}" "$data" "$scratch/$work/res/" ||
    fail_with_log "$name" "tool build exited with status $? on $data"
  grep -q 'Done!' "$scratch/$name.log" || fail_with_log "$name" "tool build did not finish (no 'Done!')"
  [[ -s $scratch/$work/database.data ]] || fail_with_log "$name" "tool build wrote no database.data"
  [[ -f $scratch/$work/res/resbuild.txt ]] || fail_with_log "$name" "tool build wrote no resbuild.txt"
}

# record_build NAME WORKDIR [--paper] [-- FIELD x8]
record_build() {
  local name=$1 work=$2
  shift 2
  harness record-build "$state" "$name" --time "$scratch/$name.time" \
    --database "$scratch/$work/database.data" --report "$scratch/$work/res/resbuild.txt" \
    --csv "$csv" "$@" || { keep=1; exit 1; }
}

tool_find() { # WORKDIR NAME DATASET QUERIES [SWITCH...]: every run reads the one
  # queries directory (the tool never writes there), so all meet the queries in one order.
  local work=$1 name=$2 data=$3 queries=$4
  shift 4
  rm -rf "$scratch/$work/r_$name"
  mkdir -p "$scratch/$work/r_$name"
  local report=()
  if [[ -n $report_dir ]]; then report=("--run-report=$report_dir/$name.json"); fi
  run_timed "$name" "$scratch/$work" "$tool" -fb "$@" "${tool_digits[@]}" "${report[@]}" "$data" "${queries%/}/" "$scratch/$work/r_$name/" ||
    fail_with_log "$name" "tool find ${*:-(default)} exited with status $?"
  grep -q 'Errore irreversibile' "$scratch/$name.log" && fail_with_log "$name" "tool find ${*:-(default)} failed"
  local leaf
  leaf="$(basename "$data")"
  [[ -f $scratch/$work/r_$name/details_$leaf ]] || fail_with_log "$name" "tool find wrote no details_$leaf"
  [[ -f $scratch/$work/r_$name/results_$leaf ]] || fail_with_log "$name" "tool find wrote no results_$leaf"
  last_details="$scratch/$work/r_$name/details_$leaf"
}

# record_find NAME QUERIES SAME_AS WHAT [--paper] [-- FIELD x8]: the
# last tool_find's details; its rows without times must equal SAME_AS's (but
# for queries timed out in either). Sums in $scratch/NAME.sums.
record_find() {
  local name=$1 queries=$2 same=$3 what=$4
  shift 4
  local same_as=()
  [[ -n $same ]] && same_as=(--same-as "$same" --what "$what")
  harness record-find "$state" "$name" --time "$scratch/$name.time" --details "$last_details" \
    --queries "$queries" "${same_as[@]}" --csv "$csv" "$@" >"$scratch/$name.sums" || { keep=1; exit 1; }
}

run_baseline() { # NAME MODE DATASET QUERIES
  run_timed "$1" "$scratch" "$baseline" "${base_timeout[@]}" "$2" "$3" "$4" ||
    fail_with_log "$1" "baseline $2 exited with status $?"
  grep -q '^total' "$scratch/$1.log" || fail_with_log "$1" "baseline $2 did not finish"
}

run_rdkit() { # NAME THREADS DATASET QUERIES
  run_timed "$1" "$scratch" "$python" "$root/bench/rdkit_peer.py" "$2" "$3" "$4" ||
    fail_with_log "$1" "RDKit peer exited with status $?"
  grep -q '^total' "$scratch/$1.log" || fail_with_log "$1" "RDKit peer did not finish"
}

# record_missing STATUS FIELD x8: a runs.csv row for a run that was not
# made (failed, or skipped as asked), so the charts mark it instead of
# leaving it out.
record_missing() {
  harness record-missing --csv "$csv" --status "$1" -- "${@:2}" || { keep=1; exit 1; }
}

# record_peer NAME [--pairs N] [--paper] [-- FIELD x8]: a baseline's or
# peer's log.
record_peer() {
  local name=$1
  shift
  harness record-peer "$state" "$name" --time "$scratch/$name.time" --log "$scratch/$name.log" \
    --csv "$csv" "$@" >/dev/null || { keep=1; exit 1; }
}

table="$scratch/table.txt"
finish() { # prints and saves the table, and the environment with what was sampled
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  sampler=""
  write_environment
  {
    if ((${#notes[@]})); then
      echo
      echo "Notes"
      printf '  - %s\n' "${notes[@]}"
    fi
  } >>"$table"
  cp "$table" "$out_dir/table.txt"
  # Charts of runs.csv when gnuplot is there (a run does not install it).
  if command -v gnuplot >/dev/null && [[ -s $csv ]]; then
    # The tool's per-size results of the headline find modes beside the
    # runs: one series per mode.
    local results=() mode
    for mode in default s n; do
      local r="$scratch/head/r_find_${mode}_t1/results_${head_leaf:-}"
      [[ -n ${head_leaf:-} && -f $r ]] && results+=("tool ${mode/#[sn]/-$mode}=$r")
    done
    bash "$root/scripts/plot.sh" --log --speedup "$out_dir/charts" "$csv" "${results[@]}" >"$scratch/plot.log" 2>&1 ||
      echo "  - charts: scripts/plot.sh failed (its messages: $scratch/plot.log)" >>"$table"
  fi
  cat "$table"
  note "table, paper table, runs.csv and environment.txt in $out_dir"
}

if ((network)); then
  ((has_order)) || die "the network case compares --order with the default order: this build of the tool has no --order yet"
  ((has_timeout)) || die "the network case needs the tool's --timeout: this build of the tool has none yet"
  "$python" -c 'import networkx' 2>/dev/null || die "$python cannot import networkx (Debian package python3-networkx)"
  [[ -n $timeout ]] || { timeout=60; tool_timeout=("--timeout=60"); notes+=("per-query limit: 60 s (the default of --network)"); }
  net_data="$scratch/network.txt"
  note "network: generating $net_graphs graphs (seed 1)"
  "$python" "$root/bench/make_network.py" "$net_data" --graphs "$net_graphs" --seed 1 2>"$scratch/network_gen.log" ||
    fail_with_log network_gen "the network generator failed"
  note "network: drawing 50 queries of 2-16 edges"
  "$make_queries" "$net_data" "$scratch/net_queries" --edges 2,4,8,12,16 --count 10 --seed 1 \
    --manifest "$scratch/net_queries.tsv" >"$scratch/net_mq.log" 2>&1 || fail_with_log net_mq "make-queries failed"
  net_q=$(find "$scratch/net_queries" -type f | wc -l)
  env_inputs=(--dataset "$net_data" --queries "$scratch/net_queries"
    --seeds "make_network.py --seed 1; make-queries --edges 2,4,8,12,16 --count 10 --seed 1")
  # The largest thread count of --threads (all cores by default) for the
  # build and both orders alike; one thread without -j.
  net_threads=1 net_j=()
  if ((has_j)) && ((${#series_threads[@]})); then
    net_threads=${series_threads[-1]}
    net_j=("-j$net_threads")
  fi
  note "network: tool -bb (long: it enumerates every path of up to four vertices)"
  for name in $(trial_names net_build); do
    tool_build net "$name" "$net_data" "${net_j[@]}"
    record_build "$name" net --paper -- tessera build build "$net_threads" network.txt "$net_graphs" 0 "${name##*_t}"
  done
  modes=("order:--order" "default:")
  for m in "${modes[@]}"; do
    label=${m%%:*} switch=${m#*:}
    note "network: tool -fb ${switch:+$switch }-n -s ${net_j[*]} ${tool_timeout[*]}"
    for name in $(trial_names "net_$label"); do
      args=(${switch:+"$switch"} -n -s "${net_j[@]}" "${tool_timeout[@]}")
      tool_find net "$name" "$net_data" "$scratch/net_queries" "${args[@]}"
      record_find "$name" "$net_q" "net_${label}_t1" "network $label" --paper \
        -- tessera find "$label -n -s" "$net_threads" network.txt "$net_graphs" "$net_q" "${name##*_t}"
    done
  done
  # Both orders must count the same wherever neither timed out.
  harness compare-tool "$state" net_order_t1 net_default_t1 --label network >"$scratch/net_cmp.txt" ||
    { keep=1; cat "$scratch/net_cmp.txt" >&2; die "network: --order and the default order count differently"; }
  {
    echo "Tessera bench, network case, $(date '+%Y-%m-%d %H:%M'), commit $commit, ${cpu:-unknown CPU}, $cores cores"
    echo "dataset: $net_graphs generated graphs (the generator's report below);" \
      "queries: $net_q of 2, 4, 8, 12, 16 edges; per-query limit ${timeout} s; threads: $net_threads; trials: $trials"
    sed 's/^/  /' "$scratch/network_gen.log"
    echo
    echo "Build (-bb): wall s ($( ((trials > 1)) && echo 'min / median / max' || echo 'one run')), peak MB, database.data MB"
    printf 'wall s\tpeak MB\tdatabase.data MB\n%s\t%s\t%s\n' "$(get spread net_build)" "$(get peak_mb net_build)" \
      "$(harness mb "$scratch/net/database.data")" | harness align
    echo
    echo "Find -n -s, the same limit for both orders"
    {
      printf 'order\twall s\tpeak MB\tcandidates\tmatching graphs\ttimed out\tquery s\n'
      for label in order default; do
        read -r cand graphs _ secs late <"$scratch/net_${label}_t1.sums"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$([[ $label == order ]] && echo '--order' || echo 'default')" \
          "$(get spread "net_$label")" "$(get peak_mb "net_$label")" "$cand" "$graphs" "$late" "$secs"
      done
    } | harness align
    read -r _ _ _ order_s order_late <"$scratch/net_order_t1.sums"
    read -r _ _ _ default_s default_late <"$scratch/net_default_t1.sums"
    echo "  query s: sum of TotalTime over the details rows; a timed-out query counts with the time it ran"
    echo
    printf 'Ratio default order / --order, query s: %s%s\n' "$(harness ratio "$default_s" "$order_s")" \
      "$( ((default_late > 0)) && echo " (at least: $default_late queries of the default order were stopped at the limit)")"
    printf 'Ratio default order / --order, whole find run (wall): %s\n' \
      "$(harness ratio "$(get median net_default)" "$(get median net_order)")"
    for label in order default; do
      late_list=$(get late "net_${label}_t1")
      if [[ -n $late_list ]]; then
        echo "Timed out with $([[ $label == order ]] && echo '--order' || echo 'the default order'): $late_list"
      fi
    done
  } >"$table"
  harness paper "$state" --queries "$scratch/net_queries" --size-by "$size_by" --time-digits "$time_digits" \
    --out "$out_dir" || { keep=1; exit 1; }
  finish
  exit 0
fi

# ======================================================================
# The molecular case: headline, counts, thread series, scale series
# ======================================================================
query_count=$(find "$query_dir" -mindepth 1 -maxdepth 1 ! -type d | wc -l)
((query_count > 0)) || die "no query files in '$query_dir'"
[[ -z $(find "$query_dir" -mindepth 1 -maxdepth 1 -type d) ]] ||
  die "'$query_dir' holds subdirectories; the tool and the baseline list files differently then"

input_graphs=$(harness repeat "$dataset" 1 "$scratch/count.txt") || exit 1
rm -f "$scratch/count.txt"
((input_graphs > 0)) || die "no graphs in '$dataset'"
if [[ -z $replicate ]]; then
  if ((quick)) || [[ -z $target_graphs ]]; then
    replicate=1
  else
    replicate=$(((target_graphs + input_graphs / 2) / input_graphs))
    ((replicate >= 1)) || replicate=1
  fi
fi
if ((quick)); then scale_series=(1 2); else scale_series=(1 2 4 8); fi

stem="$(basename "$dataset")"
stem="${stem%.*}"
stem="${stem//[^A-Za-z0-9_.]/_}"
head_data="$scratch/${stem}_x${replicate}.txt"
head_graphs=$(harness repeat "$dataset" "$replicate" "$head_data") || exit 1
head_leaf="$(basename "$head_data")"
pairs=$((head_graphs * query_count))

env_inputs=(--dataset "$dataset" --queries "$query_dir")
note "dataset $head_leaf: $head_graphs graphs, $query_count queries, $trials trial(s)"
for name in $(trial_names build); do
  note "tool -bb ($name)"
  tool_build head "$name" "$head_data"
  record_build "$name" head --paper -- tessera build build 1 "$head_leaf" "$head_graphs" 0 "${name##*_t}"
done
for mode in default s n; do
  switch=()
  [[ $mode == default ]] || switch=("-$mode")
  for name in $(trial_names "find_$mode"); do
    note "tool -fb${switch[*]:+ ${switch[*]}}${tool_timeout[*]:+ ${tool_timeout[*]}} ($name)"
    tool_find head "$name" "$head_data" "$query_dir" "${switch[@]}" "${tool_timeout[@]}"
    same="find_${mode}_t1"
    [[ $name == "$same" ]] && same=""
    record_find "$name" "$query_count" "$same" "find ${switch[*]:-default}, trial ${name##*_t}" --paper \
      -- tessera find "${switch[*]:-default}" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
  done
done
# ---- load: a find with an empty queries directory is the database and
# dataset load alone, from the image the build wrote and, with the image
# moved aside, from the database and the dataset
mkdir -p "$scratch/empty_queries"
load_runs() { # WORKDIR PREFIX DATASET GRAPHS
  local work=$1 prefix=$2 data=$3 graphs=$4 name image="$scratch/$1/database.data.image"
  for name in $(trial_names "$prefix"); do
    note "tool -fb, empty queries directory, image ($name)"
    tool_find "$work" "$name" "$data" "$scratch/empty_queries"
    record_find "$name" 0 "" "" -- tessera load empty-queries 1 "$(basename "$data")" "$graphs" 0 "${name##*_t}"
  done
  [[ -f $image ]] || return 0 # a tool without the image
  mv "$image" "$image.aside"
  for name in $(trial_names "${prefix}_noimage"); do
    note "tool -fb, empty queries directory, no image ($name)"
    tool_find "$work" "$name" "$data" "$scratch/empty_queries"
    record_find "$name" 0 "" "" -- tessera load empty-queries-no-image 1 "$(basename "$data")" "$graphs" 0 "${name##*_t}"
  done
  mv "$image.aside" "$image"
}
load_runs head load "$head_data" "$head_graphs"

if ((baseline_runs)); then
  for mode in all capped first; do
    for name in $(trial_names "base_$mode"); do
      note "baseline $mode ($name)"
      run_baseline "$name" "$mode" "$head_data" "$query_dir"
      record_peer "$name" --pairs "$pairs" --paper \
        -- baseline find "$mode" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
    done
  done

  disagreements=""
  disagreements+=$(harness compare "$state" find_default_t1 base_all_t1 --mode all --label "default vs all matches" \
    --left-file "$scratch/left_all") || true
  disagreements+=$(harness compare "$state" find_s_t1 base_capped_t1 --mode capped --label "-s vs capped at 100" \
    --left-file "$scratch/left_capped") || true
  disagreements+=$(harness compare "$state" find_n_t1 base_first_t1 --mode first --label "-n vs first match" \
    --left-file "$scratch/left_first") || true
  if [[ -n $disagreements ]]; then
    keep=1
    echo "$disagreements" >&2
    die "counts disagree (details files and baseline output kept in $scratch)"
  fi
  note "counts agree"
else
  notes+=("no baseline runs (--no-baseline): the tool's counts were not checked against it")
  for mode in all capped first; do
    record_missing skipped baseline find "$mode" 1 "$head_leaf" "$head_graphs" "$query_count" 1
  done
fi

# ---- peers under the adapter protocol (bench/peers), on the headline
# dataset; their counts against the tool's default mode, query by query.
# A disagreement is listed (disagreements.txt and the table), not fatal:
# the tool's own counts were checked against the baseline above.
peer_disagreements=0
: >"$out_dir/disagreements.txt"
for peer in "${peers[@]}"; do
  peer_args=(--timeout "$peer_timeout")
  counts=all
  if [[ $peer == external ]]; then
    peer_args+=(--binary "$external")
    [[ -n $external_args ]] && peer_args+=(--args "$external_args")
    counts=matches
  fi
  # A peer that fails is another program's fault: its trial is recorded
  # as failed and the run goes on.
  peer_failed=0
  for name in $(trial_names "peer_$peer"); do
    note "peer $peer ($name)"
    if run_timed "$name" "$scratch" "$python" "$root/bench/peers/run_peer.py" "$peer" "${peer_args[@]}" \
      "$head_data" "$query_dir" "$scratch/peer_work_$peer" && grep -q '^total' "$scratch/$name.log"; then
      record_peer "$name" --paper -- "$peer" find "$counts" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
    else
      peer_failed=$((peer_failed + 1))
      keep=1
      record_missing failed "$peer" find "$counts" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
    fi
  done
  if ((peer_failed)); then
    notes+=("peer $peer failed in $peer_failed of $trials trial(s) (logs: $scratch/peer_${peer}_t*.log); its counts were not checked")
    note "peer $peer failed in $peer_failed trial(s)"
  else
    harness compare "$state" find_default_t1 "peer_${peer}_t1" --mode "$counts" --label "$peer" --peer-title "$peer" \
      --left-file "$scratch/left_peer_$peer" >>"$out_dir/disagreements.txt" || true
  fi
done
if [[ -s $out_dir/disagreements.txt ]]; then
  peer_disagreements=$(wc -l <"$out_dir/disagreements.txt")
  notes+=("$peer_disagreements disagreement(s) of peers with the tool, listed in disagreements.txt")
  sed 's/^/bench: /' "$out_dir/disagreements.txt" >&2
fi

# ---- thread series: build, find -n -s and find -s at each thread count
series_note=""
if ((${#series_threads[@]})) && ((!has_j)); then
  series_note="thread series skipped: this build of the tool has no -j switch yet"
  notes+=("$series_note")
  series_threads=(1) # the peer still runs beside the single-thread tool
fi
for t in "${series_threads[@]}"; do
  jswitch=()
  ((has_j)) && jswitch=("-j$t")
  if ((has_j)); then
    for name in $(trial_names "tbuild_$t"); do
      note "thread series: tool -bb -j$t ($name)"
      tool_build "j$t" "$name" "$head_data" "${jswitch[@]}"
      record_build "$name" "j$t" -- tessera build build "$t" "$head_leaf" "$head_graphs" 0 "${name##*_t}"
      cmp -s "$scratch/head/database.data" "$scratch/j$t/database.data" ||
        { keep=1; die "database.data of -bb -j$t differs from the single-thread file"; }
    done
    for mode in ns s; do
      switch=(-s)
      [[ $mode == ns ]] && switch=(-n -s)
      for name in $(trial_names "tfind_${mode}_$t"); do
        note "thread series: tool -fb ${switch[*]} -j$t ($name)"
        tool_find "j$t" "$name" "$head_data" "$query_dir" "${switch[@]}" "${jswitch[@]}" "${tool_timeout[@]}"
        same="tfind_${mode}_${series_threads[0]}_t1"
        [[ $name == "$same" ]] && same=""
        record_find "$name" "$query_count" "$same" "find ${switch[*]} -j$t" \
          -- tessera find "${switch[*]}" "$t" "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
      done
      # Beside it, as many queries in flight as threads: same counts.
      ((has_cq && t > 1)) || continue
      for name in $(trial_names "cfind_${mode}_$t"); do
        note "thread series: tool -fb ${switch[*]} -j$t --concurrent-queries ($name)"
        tool_find "j$t" "$name" "$head_data" "$query_dir" "${switch[@]}" "${jswitch[@]}" \
          --concurrent-queries "${tool_timeout[@]}"
        record_find "$name" "$query_count" "tfind_${mode}_${series_threads[0]}_t1" \
          "find ${switch[*]} -j$t --concurrent-queries" \
          -- tessera find "${switch[*]} --concurrent-queries" "$t" "$head_leaf" "$head_graphs" \
          "$query_count" "${name##*_t}"
      done
      # And the same work as t shards on t jobs (scripts/shard.sh: every
      # shard built and searched, then merged; the split, made once per
      # dataset, is not timed): same counts.
      ((t > 1)) || continue
      for name in $(trial_names "sfind_${mode}_$t"); do
        note "thread series: scripts/shard.sh run, $t shards on $t jobs, -fb ${switch[*]} ($name)"
        rm -rf "$scratch/shards_$t"
        "$root/scripts/shard.sh" split "$head_data" "$t" "$scratch/shards_$t" >"$scratch/$name.split.log" 2>&1 ||
          fail_with_log "$name.split" "scripts/shard.sh split exited with status $?"
        run_timed "$name" "$scratch" bash "$root/scripts/shard.sh" run "$scratch/shards_$t/manifest.tsv" \
          "${query_dir%/}/" "$scratch/shards_$t/out" --jobs "$t" --tool "$tool" -- "${switch[@]}" \
          "${tool_digits[@]}" "${tool_timeout[@]}" ||
          fail_with_log "$name" "scripts/shard.sh run exited with status $?"
        last_details="$scratch/shards_$t/out/details_$head_leaf"
        [[ -f $last_details ]] || fail_with_log "$name" "the sharded run wrote no details_$head_leaf"
        record_find "$name" "$query_count" "tfind_${mode}_${series_threads[0]}_t1" \
          "find ${switch[*]} as $t shards" \
          -- tessera find "${switch[*]} shards" "$t" "$head_leaf" "$head_graphs" \
          "$query_count" "${name##*_t}"
      done
    done
  fi
  if ((rdkit)); then
    for name in $(trial_names "rdkit_$t"); do
      note "RDKit SubstructLibrary, $t thread(s) ($name)"
      run_rdkit "$name" "$t" "$head_data" "$query_dir"
      paper=()
      ((t == series_threads[0])) && paper=(--paper)
      record_peer "$name" "${paper[@]}" \
        -- rdkit find "screen+match" "$t" "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}"
      harness compare "$state" find_n_t1 "$name" --label RDKit --peer-title RDKit >"$scratch/rdkit_cmp.txt" ||
        { keep=1; cat "$scratch/rdkit_cmp.txt" >&2; die "RDKit and the tool find different matching graphs"; }
    done
  else
    record_missing skipped rdkit find "screen+match" "$t" "$head_leaf" "$head_graphs" "$query_count" 1
  fi
done
# Without a thread series the peer has no thread count of its own: its
# place beside the single-thread tool is marked.
((${#series_threads[@]})) || record_missing skipped rdkit find "screen+match" 1 "$head_leaf" "$head_graphs" "$query_count" 1

# ---- scale series
note "scale series ${scale_series[*]}"
scale_settings=()
for k in "${scale_series[@]}"; do
  data="$scratch/${stem}_s${k}.txt"
  graphs=$(harness repeat "$dataset" "$k" "$data") || exit 1
  scale_settings+=(--set "scale_graphs_$k=$graphs")
  tool_build "scale$k" "scale_build_$k" "$data"
  record_build "scale_build_$k" "scale$k"
  tool_find "scale$k" "scale_find_$k" "$data" "$query_dir" -s
  record_find "scale_find_$k" "$query_count" "" ""
done
# Every copy of a graph has the same counts, so -s totals grow K-fold.
read -r _ one_graphs one_matches _ _ <"$scratch/scale_find_1.sums"
for k in "${scale_series[@]}"; do
  read -r _ g m _ _ <"$scratch/scale_find_$k.sums"
  if ((g != k * one_graphs || m != k * one_matches)); then
    keep=1
    die "counts do not scale: input x$k gives matching graphs $g, matches $m; x1 gives $one_graphs, $one_matches"
  fi
done

# ---- the large case, on request: build, and the load with and without
# the image
if [[ -n $big_scale ]]; then
  big_data="$scratch/${stem}_x${big_scale}.txt"
  big_graphs=$(harness repeat "$dataset" "$big_scale" "$big_data") || exit 1
  note "large case: $big_graphs graphs"
  tool_build big big_build_t1 "$big_data"
  record_build big_build_t1 big -- tessera build build 1 "$(basename "$big_data")" "$big_graphs" 0 1
  load_runs big big_load "$big_data" "$big_graphs"
  rm -f "$big_data"
fi

# ---- the tables
harness paper "$state" --queries "$query_dir" --size-by "$size_by" --time-digits "$time_digits" \
  --out "$out_dir" || { keep=1; exit 1; }
harness table "$state" --set "date=$(date '+%Y-%m-%d %H:%M')" --set "commit=$commit" \
  --set "cpu=${cpu:-unknown CPU}" --set "cores=$cores" --set "dataset=$(basename "$dataset")" \
  --set "replicate=$replicate" --set "graphs=$head_graphs" --set "dataset_kb=$(($(stat -c %s "$head_data") / 1024))" \
  --set "queries=$query_count" --set "query_dir=$query_dir" --set "query_path=$query_dir" --set "trials=$trials" \
  --set "timeout=$timeout" --set "db_kb=$(($(stat -c %s "$scratch/head/database.data") / 1024))" \
  --set "resbuild_row=$(tail -n 1 "$scratch/head/res/resbuild.txt")" --set "baseline=$baseline_runs" \
  --set "left_all=$(cat "$scratch/left_all" 2>/dev/null)" --set "left_capped=$(cat "$scratch/left_capped" 2>/dev/null)" \
  --set "left_first=$(cat "$scratch/left_first" 2>/dev/null)" \
  --set "threads=${series_threads[*]}" --set "has_j=$has_j" --set "rdkit=$rdkit" \
  --set "size_by=$size_by" --set "time_digits=$time_digits" --set "peers=${peers[*]}" \
  --set "disagreements=$(cat "$out_dir/disagreements.txt")" \
  --set "scale=${scale_series[*]}" "${scale_settings[@]}" --set "big_graphs=${big_graphs:-}" >"$table" || { keep=1; exit 1; }
finish
exit
}
