#!/usr/bin/env bash
# Benchmarks the tool's build (-bb) and find (-fb, -fb -s, -fb -n) commands
# against a no-index baseline (Boost.Graph VF2 on every pair), checks that
# both count the same, runs a thread series with RDKit's SubstructLibrary as
# a peer, and prints one table; the table, one CSV row per run and a record
# of the machine go to an output directory.
#
# Usage: bash bench/run.sh [options] [DATASET [QUERY_DIR]]
# (an option's value may also follow '=': --trials=5)
#   --replicate K    headline dataset = DATASET replicated K times (default:
#                    about 40,000 graphs; 52 for the 775 molecules)
#   --trials K       every timed run K times: min, median and max (default 1)
#   --timeout S      per-query time limit in seconds, given to the tool
#                    (--timeout=S) and to the baseline
#   --threads LIST   thread series, e.g. 1,2,4,8,all (default: 1,2,4,8 below
#                    the core count, and all); 'none' skips the series
#   --no-rdkit       no RDKit SubstructLibrary peer rows
#   --network        the dense network case instead (generated graphs shaped
#                    like protein-interaction networks; long: see the README)
#   --network-graphs N  only the first N (1-10) of its graphs, for a trial
#                    on a small machine
#   --quick          small run: DATASET once, threads 1 and 2, scale series 1, 2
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
dataset="$root/bench/data/molecules.txt"
query_dir="$root/bench/data/queries"
build_dir="$root/build-bench"
replicate=""
trials=1
timeout=""
threads_list=""
rdkit=1
network=0
net_graphs=10
quick=0
keep=0
out_dir=""
target_graphs=40000
python=/usr/bin/python3 # Debian's RDKit and networkx live there

die() {
  echo "bench: $*" >&2
  exit 1
}

note() { echo "bench: $*" >&2; }

usage() {
  sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'
}

positional=()
while (($#)); do
  # --name=value is --name value.
  if [[ $1 =~ ^(--[a-z-]+)=(.*)$ ]]; then
    set -- "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${@:2}"
  fi
  case "$1" in
    --replicate | --trials)
      (($# >= 2)) || die "$1 needs a number"
      [[ $2 =~ ^[1-9][0-9]*$ ]] || die "$1 needs a positive whole number, got '$2'"
      if [[ $1 == --replicate ]]; then replicate="$2"; else trials="$2"; fi
      shift 2
      ;;
    --repeat) die "--repeat is now --replicate K (the dataset replicated K times)" ;;
    --timeout)
      (($# >= 2)) || die "--timeout needs seconds"
      [[ $2 =~ ^[0-9]*\.?[0-9]+$ ]] && awk -v s="$2" 'BEGIN { exit !(s > 0) }' ||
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
((${#positional[@]} >= 1)) && dataset="${positional[0]}"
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
for tool in cmake awk find sort cmp; do
  command -v "$tool" >/dev/null || die "'$tool' is required"
done

# Absolute, so that no path handed to the tool begins with '-' (a switch).
scratch_parent="$(cd "${TMPDIR:-/tmp}" && pwd)" || die "TMPDIR '${TMPDIR}' is not a directory"
scratch="$(mktemp -d "$scratch_parent/tessera_bench.XXXXXX")"

child=""
cleanup() {
  local status=$?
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

wall_seconds() { # wall clock time of a time report, in seconds
  awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + p[i]
      printf "%.2f", s }' "$scratch/$1.time"
}

peak_kb() { # peak resident set size of a time report, in KB
  awk -F': ' '/Maximum resident set size/ { print $2 + 0 }' "$scratch/$1.time"
}

# ---- trials: NAME_t1 .. NAME_tK; the table shows min / median / max
trial_names() { local t; for ((t = 1; t <= trials; t++)); do echo "$1_t$t"; done; }

spread() { # NUMBERS on stdin -> "x" for one, "min / median / max" for several
  sort -g | awk '{ v[NR] = $1 } END {
      if (NR == 0) { print "-"; exit }
      if (NR == 1) { print v[1]; exit }
      med = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f / %.2f / %.2f\n", v[1], med, v[NR] }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print 0 }'; }
walls() { local n; for n in $(trial_names "$1"); do wall_seconds "$n"; echo; done; }
wall_spread() { walls "$1" | spread; }
wall_median() { walls "$1" | median; }
peak_mb() { # largest peak over the trials, in MB
  local n
  for n in $(trial_names "$1"); do peak_kb "$n"; echo; done | sort -g | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

# ---- CSV: one row per run
csv="$out_dir/runs.csv"
echo "tool,step,mode,threads,dataset,graphs,queries,trial,wall_s,peak_kb,candidates,matching_graphs,matches,timed_out" >"$csv"
# csv_row NAME TOOL STEP MODE THREADS DATASET GRAPHS QUERIES TRIAL CANDIDATES GRAPHS MATCHES TIMED_OUT
csv_row() {
  local name=$1
  shift
  local IFS=,
  local fields=("$@")
  fields=("${fields[@]:0:8}" "$(wall_seconds "$name")" "$(peak_kb "$name")" "${fields[@]:8}")
  echo "${fields[*]}" >>"$csv"
}

# repeat_dataset IN K OUT: OUT = the records of IN K times over, headers
# renumbered #0..#N-1, blank lines between records dropped; prints N. The
# record structure is followed line by line, so a label that starts with '#'
# is not taken for a header.
repeat_dataset() {
  awk -v k="$2" -v out="$3" '
    function fail(msg) { printf "bench: %s:%d: %s\n", FILENAME, FNR, msg > "/dev/stderr"; bad = 1; exit 1 }
    { sub(/\r$/, "") }
    state == 0 {
      if (NF == 0) next
      if (substr($1, 1, 1) != "#") fail("expected a header line")
      body[++records] = ""; state = 1; next
    }
    state == 1 || state == 3 {
      if ($1 !~ /^[0-9]+$/ || $1 + 0 < 1) fail("expected a count of at least 1")
      body[records] = (state == 1 ? $0 : body[records] "\n" $0)
      left = $1 + 0; state++; next
    }
    { body[records] = body[records] "\n" $0; if (--left == 0) state = (state == 2 ? 3 : 0) }
    END {
      if (bad) exit 1
      if (state != 0) { printf "bench: %s: input ends inside a record\n", FILENAME > "/dev/stderr"; exit 1 }
      for (r = 0; r < k; r++)
        for (i = 1; i <= records; i++) printf "#%d\n%s\n", r * records + i - 1, body[i] > out
      print records * k
    }' "$1"
}

# Plain-text table: tab-separated rows on stdin, columns padded; numbers
# are right-aligned, text left-aligned.
align() {
  awk -F'\t' '
    { rows[NR] = $0; for (i = 1; i <= NF; i++) if (length($i) > w[i]) w[i] = length($i); if (NF > nf) nf = NF }
    END {
      for (r = 1; r <= NR; r++) {
        n = split(rows[r], c, "\t"); line = ""
        for (i = 1; i <= n; i++) {
          pad = sprintf("%" w[i] "s", "")
          if (c[i] ~ /^(-|-?[0-9][0-9.,x]*( \/ [0-9.]+)*)$/) cell = substr(pad, 1, w[i] - length(c[i])) c[i]
          else cell = c[i] substr(pad, 1, w[i] - length(c[i]))
          line = line (i > 1 ? "  " : "") cell
        }
        sub(/ +$/, "", line); print "  " line
      }
    }'
}

# Sums of candidates, matching graphs, matches and timed-out queries over
# the rows of a details file (TimedOut is its 9th column when there is one),
# and of their total times; fails unless it has one row per query.
details_sums() {
  awk -F',' -v want="$2" '
    NR == 1 { if ($1 != "QueryName") { print "no header"; exit 1 } next }
    NF < 8 { next }
    { rows++; cand += $4; graphs += $5; matches += $6; secs += $7; if (NF >= 9) late += $9 }
    END { if (rows != want) { printf "%d rows for %d queries\n", rows, want; exit 1 }
          printf "%d\t%d\t%d\t%.3f\t%d\n", cand, graphs, matches, secs, late }' "$1"
}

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

# ---- the environment of the run
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" | head -n 1; }
compiler=$(cache_value CMAKE_CXX_COMPILER)
{
  echo "date: $(date -u '+%Y-%m-%dT%H:%M:%SZ')"
  echo "commit: $commit"
  echo "cpu: ${cpu:-unknown}"
  echo "cores: $cores (online), $(grep -c '^processor' /proc/cpuinfo 2>/dev/null || echo '?') (listed)"
  echo "memory: $(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo 2>/dev/null)"
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)"
  echo "kernel: $(uname -sr)"
  echo "compiler: $compiler ($("$compiler" --version 2>/dev/null | head -n 1))"
  echo "flags: $(cache_value CMAKE_CXX_FLAGS) $(cache_value CMAKE_CXX_FLAGS_RELEASE) (build type $(cache_value CMAKE_BUILD_TYPE))"
  echo "rdkit: $( ((rdkit)) && "$python" -c 'import rdkit; print(rdkit.__version__)' 2>/dev/null || echo none)"
  echo "trials: $trials; timeout: ${timeout:-none}; threads: ${series_threads[*]:-none}"
} >"$out_dir/environment.txt"

# One tool command in the working directory $scratch/$1 (where database.data lives).
tool_build() { # WORKDIR NAME DATASET [SWITCH...]
  local work=$1 name=$2 data=$3
  shift 3
  mkdir -p "$scratch/$work/res"
  run_timed "$name" "$scratch/$work" "$tool" -bb "$@" "$data" "$scratch/$work/res/" ||
    fail_with_log "$name" "tool build exited with status $? on $data"
  grep -q 'Done!' "$scratch/$name.log" || fail_with_log "$name" "tool build did not finish (no 'Done!')"
  [[ -s $scratch/$work/database.data ]] || fail_with_log "$name" "tool build wrote no database.data"
  [[ -f $scratch/$work/res/resbuild.txt ]] || fail_with_log "$name" "tool build wrote no resbuild.txt"
}

tool_find() { # WORKDIR NAME DATASET QUERIES [SWITCH...]: every run reads the one
  # queries directory (the tool never writes there), so all meet the queries in one order.
  local work=$1 name=$2 data=$3 queries=$4
  shift 4
  rm -rf "$scratch/$work/r_$name"
  mkdir -p "$scratch/$work/r_$name"
  run_timed "$name" "$scratch/$work" "$tool" -fb "$@" "$data" "${queries%/}/" "$scratch/$work/r_$name/" ||
    fail_with_log "$name" "tool find ${*:-(default)} exited with status $?"
  grep -q 'Errore irreversibile' "$scratch/$name.log" && fail_with_log "$name" "tool find ${*:-(default)} failed"
  local leaf count
  leaf="$(basename "$data")"
  count=$(find "$queries" -mindepth 1 -maxdepth 1 -type f | wc -l)
  [[ -f $scratch/$work/r_$name/details_$leaf ]] || fail_with_log "$name" "tool find wrote no details_$leaf"
  [[ -f $scratch/$work/r_$name/results_$leaf ]] || fail_with_log "$name" "tool find wrote no results_$leaf"
  details_sums "$scratch/$work/r_$name/details_$leaf" "$count" >"$scratch/$name.sums" ||
    fail_with_log "$name" "details_$leaf is incomplete: $(cat "$scratch/$name.sums")"
  # Rows without their time columns: the same in every trial and at every
  # thread count.
  cut -d, -f1,4,5,6,8,9 "$scratch/$work/r_$name/details_$leaf" >"$scratch/$name.rows"
}

same_rows() { # NAME_A NAME_B WHAT: details rows without times must be equal,
  # but for a query that timed out in either run (its counts are partial).
  awk -F, 'FNR == NR { row[FNR] = $0; late[FNR] = ($6 == 1); rows = FNR; next }
    { if (FNR > rows || ($0 != row[FNR] && !late[FNR] && $6 != 1)) { print "line " FNR ": " row[FNR] " / " $0; bad++ } }
    END { if (FNR != rows) { print "rows: " rows " / " FNR; bad++ } exit bad > 0 }' \
    "$scratch/$1.rows" "$scratch/$2.rows" >"$scratch/rows_diff.txt" ||
    { keep=1; head -n 10 "$scratch/rows_diff.txt" >&2; die "$3: details rows differ ($1 against $2)"; }
}

# Baseline output: one "query" line per query; TimedOut is its 7th field
# when a limit was given.
base_sums() { # NAME MODE PAIRS -> candidates graphs matches seconds timed_out
  awk -F'\t' -v mode="$2" -v pairs="$3" '
    $1 == "query" { graphs += $4; matches += $5; late += ($7 == 1) } $1 == "total" { secs = $3 }
    END { printf "%d\t%d\t%s\t%.3f\t%d\n", pairs, graphs, (mode == "first" ? "-" : matches), secs, late }' "$scratch/$1.log"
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

# Counts: default vs all matches, -s vs capped at 100, -n vs first match
# (matching graphs only; the tool counts no matches there). Queries that
# timed out in either are left out of the comparison and counted.
compare() { # DETAILS_FILE BASELINE_RUN LABEL CHECK_MATCHES; the number of
  # queries left out goes to $scratch/BASELINE_RUN.left
  awk -F'[,\t]' -v label="$3" -v check_matches="$4" -v leftfile="$scratch/$2.left" '
    FNR == NR { if ($1 == "query") { bg[$2] = $4; bm[$2] = $5; base[$2] = 1; blate[$2] = ($7 == 1) } next }
    FNR == 1 || NF < 8 { next }
    {
      seen[$1] = 1
      if (!($1 in base)) { printf "%s: query %s: the baseline has no row\n", label, $1; bad++; next }
      if ((NF >= 9 && $9 == 1) || blate[$1]) { left++; next }
      if ($5 != bg[$1] || (check_matches && $6 != bm[$1]) || (!check_matches && $6 != 0))
        { printf "%s: query %s: tool matching graphs %s, matches %s; baseline matching graphs %s, matches %s\n",
                 label, $1, $5, $6, bg[$1], (check_matches ? bm[$1] : "0 (not counted)"); bad++ }
    }
    END {
      for (q in base) if (!(q in seen)) { printf "%s: query %s: the tool has no row\n", label, q; bad++ }
      print left + 0 > leftfile
      exit bad > 0
    }' "$scratch/$2.log" "$1"
}

compare_peer() { # DETAILS_FILE PEER_RUN: matching graphs per query
  awk -F'[,\t]' '
    FNR == NR { if ($1 == "query") { pg[$2] = $4; peer[$2] = 1 } next }
    FNR == 1 || NF < 8 { next }
    { seen[$1] = 1
      if (!($1 in peer)) { printf "RDKit: query %s: no row\n", $1; bad++; next }
      if (NF >= 9 && $9 == 1) next
      if ($5 != pg[$1]) { printf "RDKit: query %s: tool matching graphs %s, RDKit %s\n", $1, $5, pg[$1]; bad++ } }
    END { for (q in peer) if (!(q in seen)) { printf "RDKit: query %s: the tool has no row\n", q; bad++ }
          exit bad > 0 }' "$scratch/$2.log" "$1"
}

table="$scratch/table.txt"
finish() { # prints and saves the table
  {
    if ((${#notes[@]})); then
      echo
      echo "Notes"
      printf '  - %s\n' "${notes[@]}"
    fi
  } >>"$table"
  cp "$table" "$out_dir/table.txt"
  cat "$table"
  note "table, runs.csv and environment.txt in $out_dir"
}

# ======================================================================
# The dense network case
# ======================================================================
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
    csv_row "$name" tessera build build "$net_threads" network.txt "$net_graphs" 0 "${name##*_t}" - - - -
  done
  modes=("order:--order" "default:")
  for m in "${modes[@]}"; do
    label=${m%%:*} switch=${m#*:}
    note "network: tool -fb ${switch:+$switch }-n -s ${net_j[*]} ${tool_timeout[*]}"
    for name in $(trial_names "net_$label"); do
      args=(${switch:+"$switch"} -n -s "${net_j[@]}" "${tool_timeout[@]}")
      tool_find net "$name" "$net_data" "$scratch/net_queries" "${args[@]}"
      read -r cand graphs matches _ late <"$scratch/$name.sums"
      csv_row "$name" tessera find "$label -n -s" "$net_threads" network.txt "$net_graphs" "$net_q" "${name##*_t}" \
        "$cand" "$graphs" "$matches" "$late"
      same_rows "net_${label}_t1" "$name" "network $label"
    done
  done
  # Both orders must count the same wherever neither timed out.
  awk -F, 'FNR == NR { if (FNR > 1) { g[$1] = $3; l[$1] = $6 } next }
    FNR > 1 && !$6 && !l[$1] && g[$1] != $3 { printf "query %s: --order %s, default order %s matching graphs\n", $1, $3, g[$1]; bad++ }
    END { exit bad > 0 }' "$scratch/net_default_t1.rows" "$scratch/net_order_t1.rows" >"$scratch/net_cmp.txt" ||
    { keep=1; cat "$scratch/net_cmp.txt" >&2; die "network: --order and the default order count differently"; }
  {
    echo "Tessera bench, network case, $(date '+%Y-%m-%d %H:%M'), commit $commit, ${cpu:-unknown CPU}, $cores cores"
    echo "dataset: $net_graphs generated graphs (the generator's report below);" \
      "queries: $net_q of 2, 4, 8, 12, 16 edges; per-query limit ${timeout} s; threads: $net_threads; trials: $trials"
    sed 's/^/  /' "$scratch/network_gen.log"
    echo
    echo "Build (-bb): wall s ($( ((trials > 1)) && echo 'min / median / max' || echo 'one run')), peak MB, database.data MB"
    printf 'wall s\tpeak MB\tdatabase.data MB\n%s\t%s\t%s\n' "$(wall_spread net_build)" "$(peak_mb net_build)" \
      "$(awk -v b="$(stat -c %s "$scratch/net/database.data")" 'BEGIN { printf "%.1f", b / 1048576 }')" | align
    echo
    echo "Find -n -s, the same limit for both orders"
    {
      printf 'order\twall s\tpeak MB\tcandidates\tmatching graphs\ttimed out\tquery s\n'
      for label in order default; do
        read -r cand graphs _ secs late <"$scratch/net_${label}_t1.sums"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$([[ $label == order ]] && echo '--order' || echo 'default')" \
          "$(wall_spread "net_$label")" "$(peak_mb "net_$label")" "$cand" "$graphs" "$late" "$secs"
      done
    } | align
    read -r _ _ _ order_s order_late <"$scratch/net_order_t1.sums"
    read -r _ _ _ default_s default_late <"$scratch/net_default_t1.sums"
    echo "  query s: sum of TotalTime over the details rows; a timed-out query counts with the time it ran"
    echo
    printf 'Ratio default order / --order, query s: %s%s\n' "$(ratio "$default_s" "$order_s")" \
      "$( ((default_late > 0)) && echo " (at least: $default_late queries of the default order were stopped at the limit)")"
    printf 'Ratio default order / --order, whole find run (wall): %s\n' \
      "$(ratio "$(wall_median net_default)" "$(wall_median net_order)")"
    for label in order default; do
      late_list=$(awk -F, 'FNR > 1 && $6 == 1 { printf "%s%s", (n++ ? " " : ""), $1 }' "$scratch/net_${label}_t1.rows")
      if [[ -n $late_list ]]; then
        echo "Timed out with $([[ $label == order ]] && echo '--order' || echo 'the default order'): $late_list"
      fi
    done
  } >"$table"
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

input_graphs=$(repeat_dataset "$dataset" 1 "$scratch/count.txt")
rm -f "$scratch/count.txt"
((input_graphs > 0)) || die "no graphs in '$dataset'"
if [[ -z $replicate ]]; then
  if ((quick)); then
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
head_graphs=$(repeat_dataset "$dataset" "$replicate" "$head_data")
head_leaf="$(basename "$head_data")"
pairs=$((head_graphs * query_count))

note "dataset $head_leaf: $head_graphs graphs, $query_count queries, $trials trial(s)"
for name in $(trial_names build); do
  note "tool -bb ($name)"
  tool_build head "$name" "$head_data"
  csv_row "$name" tessera build build 1 "$head_leaf" "$head_graphs" 0 "${name##*_t}" - - - -
done
for mode in default s n; do
  switch=()
  [[ $mode == default ]] || switch=("-$mode")
  for name in $(trial_names "find_$mode"); do
    note "tool -fb $(echo ${switch[*]} ${tool_timeout[*]}) ($name)"
    tool_find head "$name" "$head_data" "$query_dir" "${switch[@]}" "${tool_timeout[@]}"
    read -r cand graphs matches _ late <"$scratch/$name.sums"
    csv_row "$name" tessera find "${switch[*]:-default}" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}" \
      "$cand" "$graphs" "$matches" "$late"
    same_rows "find_${mode}_t1" "$name" "find ${switch[*]:-default}, trial ${name##*_t}"
  done
done
for mode in all capped first; do
  for name in $(trial_names "base_$mode"); do
    note "baseline $mode ($name)"
    run_baseline "$name" "$mode" "$head_data" "$query_dir"
    read -r cand graphs matches _ late < <(base_sums "$name" "$mode" "$pairs")
    csv_row "$name" baseline find "$mode" 1 "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}" \
      "$cand" "$graphs" "$matches" "$late"
  done
done

disagreements=""
disagreements+=$(compare "$scratch/head/r_find_default_t1/details_$head_leaf" base_all_t1 "default vs all matches" 1) || true
disagreements+=$(compare "$scratch/head/r_find_s_t1/details_$head_leaf" base_capped_t1 "-s vs capped at 100" 1) || true
disagreements+=$(compare "$scratch/head/r_find_n_t1/details_$head_leaf" base_first_t1 "-n vs first match" 0) || true
if [[ -n $disagreements ]]; then
  keep=1
  echo "$disagreements" >&2
  die "counts disagree (details files and baseline output kept in $scratch)"
fi
note "counts agree"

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
      csv_row "$name" tessera build build "$t" "$head_leaf" "$head_graphs" 0 "${name##*_t}" - - - -
      cmp -s "$scratch/head/database.data" "$scratch/j$t/database.data" ||
        { keep=1; die "database.data of -bb -j$t differs from the single-thread file"; }
    done
    for mode in ns s; do
      switch=(-s)
      [[ $mode == ns ]] && switch=(-n -s)
      for name in $(trial_names "tfind_${mode}_$t"); do
        note "thread series: tool -fb ${switch[*]} -j$t ($name)"
        tool_find "j$t" "$name" "$head_data" "$query_dir" "${switch[@]}" "${jswitch[@]}" "${tool_timeout[@]}"
        read -r cand graphs matches _ late <"$scratch/$name.sums"
        csv_row "$name" tessera find "${switch[*]}" "$t" "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}" \
          "$cand" "$graphs" "$matches" "$late"
        same_rows "tfind_${mode}_${series_threads[0]}_t1" "$name" "find ${switch[*]} -j$t"
      done
    done
  fi
  if ((rdkit)); then
    for name in $(trial_names "rdkit_$t"); do
      note "RDKit SubstructLibrary, $t thread(s) ($name)"
      run_rdkit "$name" "$t" "$head_data" "$query_dir"
      read -r cand graphs _ _ _ < <(base_sums "$name" first "$pairs")
      csv_row "$name" rdkit find "screen+match" "$t" "$head_leaf" "$head_graphs" "$query_count" "${name##*_t}" \
        - "$graphs" - 0
      disagreement=$(compare_peer "$scratch/head/r_find_n_t1/details_$head_leaf" "$name") ||
        { keep=1; echo "$disagreement" >&2; die "RDKit and the tool find different matching graphs"; }
    done
  fi
done

# ---- scale series
note "scale series ${scale_series[*]}"
for k in "${scale_series[@]}"; do
  data="$scratch/${stem}_s${k}.txt"
  repeat_dataset "$dataset" "$k" "$data" >"$scratch/scale_$k.graphs"
  tool_build "scale$k" "scale_build_$k" "$data"
  tool_find "scale$k" "scale_find_$k" "$data" "$query_dir" -s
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

# ---- the table
field() { awk -F'\t' -v want="$2" '$1 == want { print $'"$3"' }' "$scratch/$1.log"; }
db_kb=$(($(stat -c %s "$scratch/head/database.data") / 1024))
read_s=$(for m in all capped first; do for n in $(trial_names "base_$m"); do field "$n" dataset 3; done; done | sort -g | head -n 1)
spread_label=$( ((trials > 1)) && echo "min / median / max of $trials trials" || echo "one run")

{
  echo "Tessera bench, $(date '+%Y-%m-%d %H:%M'), commit $commit, ${cpu:-unknown CPU}, $cores cores"
  echo "dataset: $(basename "$dataset") x$replicate = $head_graphs graphs," \
    "$(($(stat -c %s "$head_data") / 1024)) KB; queries: $query_count files of $query_dir"
  echo "wall s: $spread_label; peak MB: the largest of the trials; per-query limit: ${timeout:-none}"
  echo
  echo "Build (-bb)"
  printf 'wall s\tpeak MB\tdatabase.data KB\tresbuild.txt row\n%s\t%s\t%s\t%s\n' \
    "$(wall_spread build)" "$(peak_mb build)" "$db_kb" "$(tail -n 1 "$scratch/head/res/resbuild.txt")" | align
  echo
  echo "Find (-fb) and the no-index baseline; wall = whole process (tool: loading database.data"
  echo "and the dataset, then every query; baseline: reading the dataset, then every query)"
  {
    printf 'mode\trun\twall s\tpeak MB\tcandidates\tmatching graphs\tmatches\ttimed out\tquery s\n'
    for pair in "default all" "-s capped" "-n first"; do
      set -- $pair
      name="find_${1#-}"
      read -r cand graphs matches secs late <"$scratch/${name}_t1.sums"
      printf '%s\ttool\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$(wall_spread "$name")" "$(peak_mb "$name")" \
        "$cand" "$graphs" "$matches" "$late" "$secs"
      read -r cand graphs matches secs late < <(base_sums "base_$2_t1" "$2" "$pairs")
      printf '%s\tbaseline\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$2" "$(wall_spread "base_$2")" "$(peak_mb "base_$2")" \
        "$cand" "$graphs" "$matches" "$late" "$secs"
    done
  } | align
  echo "  candidates: graphs verified (baseline: every graph for every query);"
  echo "  query s: tool = sum of TotalTime of the details rows, baseline = its search time (first trial)"
  echo
  echo "counts agree: $query_count queries x 3 modes (default = all matches, -s = capped at 100 per graph,"
  echo "-n = first match, matching graphs only)"
  if [[ -n $timeout ]]; then
    echo "left out as timed out in the tool's or the baseline's run: default $(cat "$scratch/base_all_t1.left")," \
      "-s $(cat "$scratch/base_capped_t1.left"), -n $(cat "$scratch/base_first_t1.left") queries"
  fi
  echo
  echo "Ratios (tool / baseline, median wall time of the whole process)"
  {
    printf 'find default / baseline all\t%s\n' "$(ratio "$(wall_median find_default)" "$(wall_median base_all)")"
    printf 'find -s / baseline capped\t%s\n' "$(ratio "$(wall_median find_s)" "$(wall_median base_capped)")"
    printf 'find -n / baseline first\t%s\n' "$(ratio "$(wall_median find_n)" "$(wall_median base_first)")"
    printf 'build / baseline dataset read\t%s\t(read: %.3f s, fastest of the baseline runs)\n' \
      "$(ratio "$(wall_median build)" "$read_s")" "$read_s"
  } | align
  echo
  if ((has_j)) && ((${#series_threads[@]})); then
    one=${series_threads[0]}
    echo "Thread series (-j): wall s, speed-up over -j$one (medians), peak MB; outputs equal to -j$one"
    echo "(database.data byte for byte, details rows without their times)"
    {
      printf 'threads\tbuild s\tx\tpeak MB\tfind -n -s s\tx\tpeak MB\tfind -s s\tx\tpeak MB\n'
      for t in "${series_threads[@]}"; do
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$t" \
          "$(wall_spread "tbuild_$t")" "$(ratio "$(wall_median "tbuild_$one")" "$(wall_median "tbuild_$t")")" "$(peak_mb "tbuild_$t")" \
          "$(wall_spread "tfind_ns_$t")" "$(ratio "$(wall_median "tfind_ns_$one")" "$(wall_median "tfind_ns_$t")")" "$(peak_mb "tfind_ns_$t")" \
          "$(wall_spread "tfind_s_$t")" "$(ratio "$(wall_median "tfind_s_$one")" "$(wall_median "tfind_s_$t")")" "$(peak_mb "tfind_s_$t")"
      done
    } | align
    last=${series_threads[-1]}
    printf '  peak memory -j%s / -j%s: build %s, find -n -s %s, find -s %s\n' "$last" "$one" \
      "$(ratio "$(peak_mb "tbuild_$last")" "$(peak_mb "tbuild_$one")")" \
      "$(ratio "$(peak_mb "tfind_ns_$last")" "$(peak_mb "tfind_ns_$one")")" \
      "$(ratio "$(peak_mb "tfind_s_$last")" "$(peak_mb "tfind_s_$one")")"
    echo
  fi
  if ((rdkit)); then
    echo "Peer: RDKit SubstructLibrary (pattern fingerprint screen + match, atoms by element, any bond),"
    echo "whole run against the tool's find -n -s at the same thread count; matching graphs equal per query"
    {
      printf 'threads\tRDKit wall s\tpeak MB\tlibrary s\tqueries s\ttool wall s\ttool / RDKit\n'
      for t in "${series_threads[@]}"; do
        # Without -j the tool's -n run stands in: the same counts, one thread.
        if ((has_j)); then tool_run="tfind_ns_$t"; else tool_run=find_n; fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$t" "$(wall_spread "rdkit_$t")" "$(peak_mb "rdkit_$t")" \
          "$(field "rdkit_${t}_t1" library 3 | awk '{ printf "%.2f", $1 }')" \
          "$(field "rdkit_${t}_t1" total 3 | awk '{ printf "%.2f", $1 }')" \
          "$(wall_spread "$tool_run")" "$(ratio "$(wall_median "$tool_run")" "$(wall_median "rdkit_$t")")"
      done
    } | align
    ((has_j)) || echo "  (the tool without -j: its find -n run, one thread, against RDKit on one thread)"
    echo
  fi
  echo "Per-size averages (results file of each find run, first trial)"
  {
    printf 'mode\tQuerySize\tFilteringTime\tMatchingTime\tCandidates\tMatchingGraphs\tMatches\tTotalTime\n'
    for mode in default s n; do
      label=default
      [[ $mode == default ]] || label="-$mode"
      awk -F',' -v label="$label" 'NR > 1 && NF >= 7 { printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n",
          label, $1, $2, $3, $4, $5, $6, $7 }' "$scratch/head/r_find_${mode}_t1/results_$head_leaf"
    done
  } | align
  echo
  echo "Scale series: the input replicated K times, build and find -s (one run each)"
  {
    printf 'K\tgraphs\tbuild wall s\tbuild peak MB\tdatabase.data KB\tfind -s wall s\tfind -s peak MB\tmatching graphs\tmatches\n'
    for k in "${scale_series[@]}"; do
      read -r _ g m _ _ <"$scratch/scale_find_$k.sums"
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$k" "$(cat "$scratch/scale_$k.graphs")" \
        "$(wall_seconds "scale_build_$k")" "$(awk -v k="$(peak_kb "scale_build_$k")" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(($(stat -c %s "$scratch/scale$k/database.data") / 1024))" \
        "$(wall_seconds "scale_find_$k")" "$(awk -v k="$(peak_kb "scale_find_$k")" 'BEGIN { printf "%.1f", k / 1024 }')" "$g" "$m"
    done
  } | align
} >"$table"
finish
exit
}
