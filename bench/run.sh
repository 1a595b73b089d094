#!/usr/bin/env bash
# Benchmarks the tool's build (-bb) and find (-fb, -fb -s, -fb -n) commands
# against a no-index baseline (Boost.Graph VF2 on every pair), checks that
# both count the same, and prints one table (also saved in bench/out/).
#
# Usage: bash bench/run.sh [options] [DATASET [QUERY_DIR]]
#   --repeat K       headline dataset = DATASET repeated K times (default: about
#                    40,000 graphs; 52 for the 775 molecules)
#   --quick          small run: DATASET once, scale series 1 and 2
#   --build-dir DIR  Release build directory (default: build-bench/)
#   --keep           keep the scratch directory (logs, result files)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dataset="$root/bench/data/molecules.txt"
query_dir="$root/bench/data/queries"
build_dir="$root/build-bench"
repeat=""
quick=0
keep=0
target_graphs=40000

die() {
  echo "bench: $*" >&2
  exit 1
}

usage() {
  sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
}

positional=()
while (($#)); do
  case "$1" in
    --repeat)
      (($# >= 2)) || die "--repeat needs a number"
      [[ $2 =~ ^[1-9][0-9]*$ ]] || die "--repeat needs a positive whole number, got '$2'"
      repeat="$2"
      shift 2
      ;;
    --quick) quick=1; shift ;;
    --keep) keep=1; shift ;;
    --build-dir)
      (($# >= 2)) || die "--build-dir needs a directory"
      build_dir="$2"
      shift 2
      ;;
    -h | --help) usage; exit 0 ;;
    -*) die "unknown option '$1' (see --help)" ;;
    *) positional+=("$1"); shift ;;
  esac
done
((${#positional[@]} <= 2)) || die "at most a dataset and a query directory (see --help)"
((${#positional[@]} >= 1)) && dataset="${positional[0]}"
((${#positional[@]} >= 2)) && query_dir="${positional[1]}"
[[ -f $dataset ]] || die "dataset file not found: '$dataset'"
[[ -d $query_dir ]] || die "query directory not found: '$query_dir'"
dataset="$(cd "$(dirname "$dataset")" && pwd)/$(basename "$dataset")"
query_dir="$(cd "$query_dir" && pwd)"
query_count=$(find "$query_dir" -mindepth 1 -maxdepth 1 ! -type d | wc -l)
((query_count > 0)) || die "no query files in '$query_dir'"
[[ -z $(find "$query_dir" -mindepth 1 -maxdepth 1 -type d) ]] ||
  die "'$query_dir' holds subdirectories; the tool and the baseline list files differently then"

if [[ ! -x /usr/bin/time ]]; then
  # Peak memory comes from GNU time's verbose report.
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "bench: installing GNU time" >&2
    apt-get update -qq >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null ||
      die "could not install the 'time' package"
  else
    die "/usr/bin/time is missing: install the 'time' package"
  fi
fi
for tool in cmake awk find; do
  command -v "$tool" >/dev/null || die "'$tool' is required"
done

# The tool takes every argument containing '-' for a switch, so every path
# handed to it lives in a scratch directory whose path has none.
scratch_parent="${TMPDIR:-/tmp}"
[[ $scratch_parent == *-* ]] && scratch_parent=/tmp
scratch="$(mktemp -d "$scratch_parent/tessera_bench.XXXXXX")"
[[ $scratch == *-* ]] && die "scratch path '$scratch' contains '-'; set TMPDIR to a path without one"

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
    echo "bench: scratch files kept in $scratch" >&2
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

peak_mb() { # peak resident set size of a time report, in MB
  awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$scratch/$1.time"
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
          if (c[i] ~ /^(-|-?[0-9][0-9.,x]*)$/) cell = substr(pad, 1, w[i] - length(c[i])) c[i]
          else cell = c[i] substr(pad, 1, w[i] - length(c[i]))
          line = line (i > 1 ? "  " : "") cell
        }
        sub(/ +$/, "", line); print "  " line
      }
    }'
}

# Sums of candidates, matching graphs and matches over the rows of a details
# file, and of their total times; fails unless it has one row per query.
details_sums() {
  awk -F',' -v want="$2" '
    NR == 1 { if ($1 != "QueryName") { print "no header"; exit 1 } next }
    NF < 8 { next }
    { rows++; cand += $4; graphs += $5; matches += $6; secs += $7 }
    END { if (rows != want) { printf "%d rows for %d queries\n", rows, want; exit 1 }
          printf "%d\t%d\t%d\t%.3f\n", cand, graphs, matches, secs }' "$1"
}

echo "bench: building the Release tool and baseline in $build_dir" >&2
if ! { cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build_dir" -j2 --target tessera_console_1 tessera_baseline; } >"$scratch/cmake.log" 2>&1; then
  fail_with_log cmake "the Release build failed"
fi
tool="$build_dir/tessera_console_1"
baseline="$build_dir/bench/baseline/tessera_baseline"
[[ -x $tool && -x $baseline ]] || die "built programs not found in $build_dir"

input_graphs=$(repeat_dataset "$dataset" 1 "$scratch/count.txt")
rm -f "$scratch/count.txt"
((input_graphs > 0)) || die "no graphs in '$dataset'"
if [[ -z $repeat ]]; then
  if ((quick)); then
    repeat=1
  else
    repeat=$(((target_graphs + input_graphs / 2) / input_graphs))
    ((repeat >= 1)) || repeat=1
  fi
fi
if ((quick)); then scale_series=(1 2); else scale_series=(1 2 4 8); fi

stem="$(basename "$dataset")"
stem="${stem%.*}"
stem="${stem//[^A-Za-z0-9_.]/_}"
head_data="$scratch/${stem}_x${repeat}.txt"
head_graphs=$(repeat_dataset "$dataset" "$repeat" "$head_data")
head_leaf="$(basename "$head_data")"

# One tool command in the working directory $scratch/$1 (where database.data lives).
tool_build() { # WORKDIR NAME DATASET
  mkdir -p "$scratch/$1/res"
  run_timed "$2" "$scratch/$1" "$tool" -bb "$3" "$scratch/$1/res/" ||
    fail_with_log "$2" "tool build exited with status $? on $3"
  grep -q 'Done!' "$scratch/$2.log" || fail_with_log "$2" "tool build did not finish (no 'Done!')"
  [[ -s $scratch/$1/database.data ]] || fail_with_log "$2" "tool build wrote no database.data"
  [[ -f $scratch/$1/res/resbuild.txt ]] || fail_with_log "$2" "tool build wrote no resbuild.txt"
}

tool_find() { # WORKDIR NAME DATASET [SWITCH]: queries from a fresh copy, since
  # the tool moves its matches file next to each query.
  local work=$1 name=$2 data=$3
  shift 3
  rm -rf "$scratch/$work/q_$name" "$scratch/$work/r_$name"
  cp -r "$query_dir" "$scratch/$work/q_$name"
  mkdir -p "$scratch/$work/r_$name"
  run_timed "$name" "$scratch/$work" "$tool" -fb "$@" "$data" "$scratch/$work/q_$name/" "$scratch/$work/r_$name/" ||
    fail_with_log "$name" "tool find ${*:-(default)} exited with status $?"
  grep -q 'Errore irreversibile' "$scratch/$name.log" && fail_with_log "$name" "tool find ${*:-(default)} failed"
  local leaf
  leaf="$(basename "$data")"
  [[ -f $scratch/$work/r_$name/details_$leaf ]] || fail_with_log "$name" "tool find wrote no details_$leaf"
  [[ -f $scratch/$work/r_$name/results_$leaf ]] || fail_with_log "$name" "tool find wrote no results_$leaf"
  details_sums "$scratch/$work/r_$name/details_$leaf" "$query_count" >"$scratch/$name.sums" ||
    fail_with_log "$name" "details_$leaf is incomplete: $(cat "$scratch/$name.sums")"
}

echo "bench: dataset $head_leaf: $head_graphs graphs, $query_count queries" >&2
echo "bench: tool -bb" >&2
tool_build head build "$head_data"
echo "bench: tool -fb" >&2
tool_find head find_default "$head_data"
for mode in s n; do
  echo "bench: tool -fb -$mode" >&2
  tool_find head "find_$mode" "$head_data" "-$mode"
done
for mode in all capped first; do
  echo "bench: baseline $mode" >&2
  run_timed "base_$mode" "$scratch" "$baseline" "$mode" "$head_data" "$query_dir" ||
    fail_with_log "base_$mode" "baseline $mode exited with status $?"
  grep -q '^total' "$scratch/base_$mode.log" || fail_with_log "base_$mode" "baseline $mode did not finish"
done

# Counts: default vs all matches, -s vs capped at 100, -n vs first match
# (matching graphs only; the tool counts no matches there).
compare() { # TOOL_RUN BASELINE_RUN LABEL CHECK_MATCHES
  awk -F'[,\t]' -v label="$3" -v check_matches="$4" '
    FNR == NR { if ($1 == "query") { bg[$2] = $4; bm[$2] = $5; base[$2] = 1 } next }
    FNR == 1 || NF < 8 { next }
    {
      seen[$1] = 1
      if (!($1 in base)) { printf "%s: query %s: the baseline has no row\n", label, $1; bad++; next }
      if ($5 != bg[$1] || (check_matches && $6 != bm[$1]) || (!check_matches && $6 != 0))
        { printf "%s: query %s: tool matching graphs %s, matches %s; baseline matching graphs %s, matches %s\n",
                 label, $1, $5, $6, bg[$1], (check_matches ? bm[$1] : "0 (not counted)"); bad++ }
    }
    END {
      for (q in base) if (!(q in seen)) { printf "%s: query %s: the tool has no row\n", label, q; bad++ }
      exit bad > 0
    }' "$scratch/$2.log" "$scratch/head/r_$1/details_$head_leaf"
}
disagreements=""
disagreements+=$(compare find_default base_all "default vs all matches" 1) || true
disagreements+=$(compare find_s base_capped "-s vs capped at 100" 1) || true
disagreements+=$(compare find_n base_first "-n vs first match" 0) || true
if [[ -n $disagreements ]]; then
  keep=1
  echo "$disagreements" >&2
  die "counts disagree (details files and baseline output kept in $scratch)"
fi
echo "bench: counts agree" >&2

echo "bench: scale series ${scale_series[*]}" >&2
for k in "${scale_series[@]}"; do
  data="$scratch/${stem}_s${k}.txt"
  repeat_dataset "$dataset" "$k" "$data" >"$scratch/scale_$k.graphs"
  tool_build "scale$k" "scale_build_$k" "$data"
  tool_find "scale$k" "scale_find_$k" "$data" -s
done
# Every copy of a graph has the same counts, so -s totals grow K-fold.
read -r _ one_graphs one_matches _ <"$scratch/scale_find_1.sums"
for k in "${scale_series[@]}"; do
  read -r _ g m _ <"$scratch/scale_find_$k.sums"
  if ((g != k * one_graphs || m != k * one_matches)); then
    keep=1
    die "counts do not scale: input x$k gives matching graphs $g, matches $m; x1 gives $one_graphs, $one_matches"
  fi
done

# ---- the table
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
field() { awk -F'\t' -v want="$2" '$1 == want { print $'"$3"' }' "$scratch/$1.log"; }
db_kb=$(($(stat -c %s "$scratch/head/database.data") / 1024))
read_s=$(for m in all capped first; do field "base_$m" dataset 3; done | sort -g | head -n 1)
commit=$(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)

{
  echo "Tessera bench, $(date '+%Y-%m-%d %H:%M'), commit $commit, ${cpu:-unknown CPU}"
  echo "dataset: $(basename "$dataset") x$repeat = $head_graphs graphs," \
    "$(($(stat -c %s "$head_data") / 1024)) KB; queries: $query_count files of $query_dir"
  echo
  echo "Build (-bb)"
  printf 'wall s\tpeak MB\tdatabase.data KB\tresbuild.txt row\n%s\t%s\t%s\t%s\n' \
    "$(wall_seconds build)" "$(peak_mb build)" "$db_kb" "$(tail -n 1 "$scratch/head/res/resbuild.txt")" | align
  echo
  echo "Find (-fb) and the no-index baseline; wall = whole process (tool: loading database.data"
  echo "and the dataset, then every query; baseline: reading the dataset, then every query)"
  {
    printf 'mode\trun\twall s\tpeak MB\tcandidates\tmatching graphs\tmatches\tquery s\n'
    for pair in "default all" "-s capped" "-n first"; do
      set -- $pair
      name="find_${1#-}"
      read -r cand graphs matches secs <"$scratch/$name.sums"
      printf '%s\ttool\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$(wall_seconds "$name")" "$(peak_mb "$name")" \
        "$cand" "$graphs" "$matches" "$secs"
      awk -F'\t' -v mode="$2" -v pairs="$((head_graphs * query_count))" -v wall="$(wall_seconds "base_$2")" \
        -v peak="$(peak_mb "base_$2")" '
        $1 == "query" { graphs += $4; matches += $5 } $1 == "total" { secs = $3 }
        END { printf "%s\tbaseline\t%s\t%s\t%d\t%d\t%s\t%.3f\n", mode, wall, peak, pairs, graphs,
              (mode == "first" ? "-" : matches), secs }' "$scratch/base_$2.log"
    done
  } | align
  echo "  candidates: graphs verified (baseline: every graph for every query);"
  echo "  query s: tool = sum of TotalTime of the details rows, baseline = its search time"
  echo
  echo "counts agree: $query_count queries x 3 modes (default = all matches, -s = capped at 100 per graph,"
  echo "-n = first match, matching graphs only)"
  echo
  echo "Ratios (tool / baseline, wall time of the whole process)"
  {
    printf 'find default / baseline all\t%s\n' "$(ratio "$(wall_seconds find_default)" "$(wall_seconds base_all)")"
    printf 'find -s / baseline capped\t%s\n' "$(ratio "$(wall_seconds find_s)" "$(wall_seconds base_capped)")"
    printf 'find -n / baseline first\t%s\n' "$(ratio "$(wall_seconds find_n)" "$(wall_seconds base_first)")"
    printf 'build / baseline dataset read\t%s\t(read: %.3f s, fastest of the 3 baseline runs)\n' \
      "$(ratio "$(wall_seconds build)" "$read_s")" "$read_s"
  } | align
  echo
  echo "Per-size averages (results file of each find run)"
  {
    printf 'mode\tQuerySize\tFilteringTime\tMatchingTime\tCandidates\tMatchingGraphs\tMatches\tTotalTime\n'
    for mode in default s n; do
      label=default
      [[ $mode == default ]] || label="-$mode"
      awk -F',' -v label="$label" 'NR > 1 && NF >= 7 { printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n",
          label, $1, $2, $3, $4, $5, $6, $7 }' "$scratch/head/r_find_$mode/results_$head_leaf"
    done
  } | align
  echo
  echo "Scale series: the input repeated K times, build and find -s"
  {
    printf 'K\tgraphs\tbuild wall s\tbuild peak MB\tdatabase.data KB\tfind -s wall s\tfind -s peak MB\tmatching graphs\tmatches\n'
    for k in "${scale_series[@]}"; do
      read -r _ g m _ <"$scratch/scale_find_$k.sums"
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$k" "$(cat "$scratch/scale_$k.graphs")" \
        "$(wall_seconds "scale_build_$k")" "$(peak_mb "scale_build_$k")" \
        "$(($(stat -c %s "$scratch/scale$k/database.data") / 1024))" \
        "$(wall_seconds "scale_find_$k")" "$(peak_mb "scale_find_$k")" "$g" "$m"
    done
  } | align
} >"$scratch/table.txt"

mkdir -p "$root/bench/out"
out="$root/bench/out/bench-$(date '+%Y%m%d-%H%M%S').txt"
cp "$scratch/table.txt" "$out"
cat "$scratch/table.txt"
echo "bench: table saved as ${out#"$root"/}" >&2
