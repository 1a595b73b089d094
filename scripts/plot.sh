#!/usr/bin/env bash
# Charts of the find command's reports and of the bench's CSV, as PNG files.
# Usage: scripts/plot.sh [--log] [--per-query-precision] OUTDIR [NAME=]FILE...
#        (and --speedup anywhere: the speed-up chart of bench CSV files)
#
# Results files (one row per query size) give:
#   filtering_time.png, matching_time.png, total_time.png  mean seconds per size
#   candidates.png   mean candidates and matching graphs per size
#   precision.png    mean matching graphs / mean candidates, per size
# Details files (one row per query) give:
#   details_precision.png  matching graphs against candidates, one point per query
#   details_time.png       filtering and matching time against candidates
#   precision_per_query.png  with --per-query-precision: the mean over the
#                    queries of a size of matching graphs / candidates (the
#                    size is read from names like q8_003.txt or v6_001.txt)
# Bench CSV files (bench/run.sh's runs.csv) give:
#   bench_find.png   median wall time of each single-thread run, the
#                    baseline and the peer beside the tool (bars: min to max)
#   bench_threads.png  median wall time against the thread count
#   bench_speedup.png  with --speedup: speed-up over the fewest threads, with
#                    the ideal line
# Every file is one series, named NAME when given as NAME=FILE, else after
# the file. --log draws time and candidate axes on a log scale. Reports with
# a last TimedOut column are read too; timed-out queries are drawn apart in the
# per-query charts (their counts are partial). Runs and sizes without a value
# (not run, failed, every query timed out) are marked, never drawn as 0.
# gnuplot is installed (Debian package gnuplot-nox) when it is missing.
set -euo pipefail

readonly results_header="QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons"
# The same columns when the find command grouped by vertex count (--size-by=vertices).
readonly results_by_vertices_header="QueryVertices${results_header#QuerySize}"
readonly details_header="QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions"
readonly bench_header="tool,step,mode,threads,dataset,graphs,queries,trial,wall_s,peak_kb,candidates,matching_graphs,matches,timed_out"

die() {
  echo "plot: $*" >&2
  exit 1
}

usage() {
  sed -n '2,27s/^# \{0,1\}//p' "$0" >&2
}

log=0
per_query=0
speedup=0
args=()
for arg in "$@"; do
  case $arg in
    -h | --help) usage 2>&1; exit 0 ;;  # asked for, so on standard output
    --log) log=1 ;;
    --per-query-precision) per_query=1 ;;
    --speedup) speedup=1 ;;
    --*) die "unknown option '$arg' (see --help)" ;;
    *) args+=("$arg") ;;
  esac
done
if [ ${#args[@]} -lt 2 ]; then
  usage
  exit 1
fi
set -- "${args[@]}"
outdir=$1
shift

ensure_gnuplot() {
  command -v gnuplot >/dev/null 2>&1 && return
  command -v apt-get >/dev/null 2>&1 || die "gnuplot is missing and there is no apt-get to install it: install gnuplot"
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "plot: installing gnuplot-nox" >&2
  # Several plots may start at once (parallel tests): one installs, the
  # others wait for it and then find gnuplot there.
  (
    command -v flock >/dev/null 2>&1 && flock 9
    if ! command -v gnuplot >/dev/null 2>&1; then
      "${sudo_cmd[@]}" apt-get update -qq >&2 &&
        "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
          -o DPkg::Lock::Timeout=300 gnuplot-nox >/dev/null
    fi
  ) 9>"${TMPDIR:-/tmp}/tessera-plot-install.lock" || die "could not install gnuplot-nox"
  command -v gnuplot >/dev/null 2>&1 || die "gnuplot-nox was installed but gnuplot is not on PATH"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Checks one report and turns its rows into a whitespace-separated table for
# gnuplot. Details rows keep their query's size (from its name, when it
# tells one; else -1) in place of the name, which may hold anything but a
# comma, and their TimedOut flag last (0 without that column). Prints the
# number of rows and of timed-out rows; a malformed row stops the run,
# naming file and line.
convert() {
  local kind=$1 file=$2 table=$3 fields=$4
  awk -v kind="$kind" -v file="$file" -v table="$table" -v fields="$fields" '
    function fail(what) { printf "plot: %s:%d: %s\n", file, NR, what > "/dev/stderr"; bad = 1; exit 1 }
    { sub(/\r$/, "") }
    NR == 1 { next }
    $0 == "" { next }
    {
      n = split($0, f, ",")
      if (n != fields) fail("expected " fields " comma-separated values, found " n ": \"" $0 "\"")
      if (kind == "results" && f[1] !~ /^[0-9]+$/) fail("query size \"" f[1] "\" is not a whole number")
      for (i = 2; i <= n; ++i)
        if (f[i] !~ /^-?[0-9]+(\.[0-9]+)?$/) fail("value " i " \"" f[i] "\" is not a number")
      # Details: a flag per query; results: the count of a size.
      late = n >= 9 ? f[9] + 0 : 0
      if (kind == "details" && late != 0 && late != 1) fail("TimedOut \"" f[9] "\" is neither 0 nor 1")
      if (n >= 9 && f[9] !~ /^[0-9]+$/) fail("TimedOut \"" f[9] "\" is not a whole number")
      timed_out += late
      # A size whose every query timed out has means of 0 by the tool'"'"'s rule:
      # it has no value to draw, and is marked instead.
      lost = kind == "results" && late > 0 && f[2] + 0 == 0 && f[3] + 0 == 0 && f[4] + 0 == 0 &&
        f[5] + 0 == 0 && f[6] + 0 == 0 && f[7] + 0 == 0 && f[8] + 0 == 0
      if (lost) print f[1], "NaN", "NaN", "NaN", "NaN", "NaN", "NaN", "NaN" > table
      else if (kind == "results") print f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8] > table
      else {
        size = -1
        if (match(f[1], /^[qv][0-9]+_/)) size = substr(f[1], 2, RLENGTH - 2) + 0
        print size, f[2], f[3], f[4], f[5], f[6], f[7], f[8], late > table
      }
      ++rows
    }
    END { if (!bad) print rows + 0, timed_out + 0 }
  ' <"$file"
}

# gnuplot single-quoted string: a quote is written twice.
quoted() {
  local s=${1//\'/\'\'}
  printf "'%s'" "$s"
}

results_tables=() results_names=() details_tables=() details_names=() details_late=() bench_tables=() bench_names=()
files=() names=()
for arg in "$@"; do
  # NAME=FILE, unless the whole argument is a file (a name may hold '=').
  if [ ! -e "$arg" ] && [[ $arg == *=* ]] && [ -n "${arg%%=*}" ]; then
    names+=("${arg%%=*}")
    files+=("${arg#*=}")
  else
    names+=("")
    files+=("$arg")
  fi
done
declare -A leaf_count=()
for file in "${files[@]}"; do
  leaf=$(basename -- "$file")
  leaf_count[$leaf]=$((${leaf_count[$leaf]:-0} + 1))
done

for index in "${!files[@]}"; do
  file=${files[$index]}
  [ -f "$file" ] && [ -r "$file" ] || die "cannot read '$file'"
  header=$(head -n 1 -- "$file" | tr -d '\r')
  fields=8
  case $header in
    "$results_header") kind=results size_kind=edges ;;
    "$results_header,TimedOut") kind=results size_kind=edges fields=9 ;;
    "$results_by_vertices_header") kind=results size_kind=vertices ;;
    "$results_by_vertices_header,TimedOut") kind=results size_kind=vertices fields=9 ;;
    "$details_header") kind=details ;;
    "$details_header,TimedOut") kind=details fields=9 ;;
    "$bench_header" | "$bench_header,status") kind=bench ;;
    *) die "'$file' is neither a results nor a details file of the find command, nor a bench CSV (first line: '$header')" ;;
  esac
  # Legends use the name given, else the file name; the path as given only
  # where two inputs share a file name.
  name=${names[$index]}
  if [ -z "$name" ]; then
    name=$(basename -- "$file")
    [ "${leaf_count[$name]}" -gt 1 ] && name=$file
  fi
  table="$tmp/$index.dat"
  if [ "$kind" = bench ]; then
    # Read again by the chart maker; here only counted.
    rows=$(awk 'NR > 1 && $0 != "" { n++ } END { print n + 0 }' "$file")
    late=0
  else
    read -r rows late < <(convert "$kind" "$file" "$table" "$fields") || exit 1
    [ -n "${rows:-}" ] || exit 1
  fi
  if [ "$rows" -eq 0 ]; then
    echo "plot: '$file' has no rows, left out" >&2
    continue
  fi
  if [ "$late" -gt 0 ] && [ "$kind" = details ]; then
    echo "plot: '$file': $late timed-out queries drawn apart in the per-query charts (their figures are lower bounds)" >&2
  fi
  if [ "$kind" = results ]; then
    # One size axis per chart: edge counts and vertex counts do not mix.
    [ -z "${results_size_kind:-}" ] || [ "$results_size_kind" = "$size_kind" ] ||
      die "'$file' sizes its queries by $size_kind, an earlier results file by $results_size_kind: plot them apart"
    results_size_kind=$size_kind
  fi
  case $kind in
    results) results_tables+=("$table") results_names+=("$name") ;;
    details) details_tables+=("$table") details_names+=("$name") details_late+=("$late") ;;
    bench) bench_tables+=("$file") bench_names+=("$name") ;;
  esac
done

((${#results_tables[@]} + ${#details_tables[@]} + ${#bench_tables[@]})) || die "no rows to plot"

if ((per_query)); then
  ((${#details_tables[@]})) || die "--per-query-precision needs a details file"
  for i in "${!details_tables[@]}"; do
    # Sizes per query; timed-out queries and those without candidates have
    # no precision of their own.
    awk -v name="${details_names[$i]}" '
      $9 == 0 && $1 < 0 && !told { printf "plot: %s: cannot tell the size of every query from its name (q<E>_... or v<V>_...)\n", name > "/dev/stderr"; told = 1; bad = 1 }
      $9 == 0 && $1 >= 0 && $4 > 0 { sum[$1] += $5 / $4; n[$1]++ }
      END { if (bad) exit 1; for (s in n) print s, sum[s] / n[s] }' "${details_tables[$i]}" | sort -n >"${details_tables[$i]}.pq" ||
      die "--per-query-precision: the size of a query is not in its name"
  done
fi

# The bench charts' commands come from bench/harness/bench_charts.py, which
# reads the CSV by column name and knows the runs that were not made; a row
# it refuses stops the run here, before anything is written.
bench_charts=""
if ((${#bench_tables[@]})); then
  command -v python3 >/dev/null 2>&1 || die "the bench charts need python3"
  mkdir -p "$tmp/bench"
  bench_args=()
  ((log)) && bench_args+=(--log)
  ((speedup)) && bench_args+=(--speedup)
  for i in "${!bench_tables[@]}"; do bench_args+=("${bench_names[$i]}" "${bench_tables[$i]}"); done
  bench_charts=$(python3 -B "$(dirname "$0")/../bench/harness/bench_charts.py" "$tmp/bench" "${bench_args[@]}") ||
    exit 1
fi

mkdir -p -- "$outdir" || die "cannot create '$outdir'"
[ -w "$outdir" ] || die "cannot write to '$outdir'"

ensure_gnuplot
terminal="pngcairo size 960,640 noenhanced font ',11'"
gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1 || terminal="png size 960,640 noenhanced"

# Series i gets colour i, dash pattern i and point pair i, so a series that
# another covers still shows: its dashes and points differ. The two metrics
# of one chart use the pair's filled and open point.
readonly filled_points=(7 5 9 11 13 15 7 5 9 11)
readonly open_points=(6 4 8 10 12 14 6 4 8 10)
point() { # SERIES FILLED(1)|OPEN(0)
  local i=$(($1 % ${#filled_points[@]}))
  if [ "$2" = 1 ]; then echo "${filled_points[$i]}"; else echo "${open_points[$i]}"; fi
}

# One plot command over every table of a kind. Each series is
# "USING|TITLE-SUFFIX|WITH|FILLED"; WITH is lines, points or linespoints.
plot_command() {
  local kind=$1
  shift
  local -n tables=${kind}_tables names=${kind}_names
  local parts=() i series using suffix with filled style
  for i in "${!tables[@]}"; do
    for series in "$@"; do
      IFS='|' read -r using suffix with filled <<<"$series"
      style="$with pt $(point "$i" "$filled") lc $((i + 1))"
      [ "$with" = points ] || style="$style dt $((i % 5 + 1))"
      parts+=("$(quoted "${tables[$i]}") using $using with $style title $(quoted "${names[$i]}$suffix")")
    done
  done
  local IFS=','
  echo "plot ${parts[*]}"
}

written=()
chart() {
  local file=$1
  shift
  {
    echo "set terminal $terminal"
    echo "set output $(quoted "$outdir/$file")"
    echo "set key below"
    echo "set grid"
    echo "set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.02"
    printf '%s\n' "$@"
    echo "unset output"
  } >"$tmp/$file.gp"
  if ! gnuplot "$tmp/$file.gp" 2>"$tmp/$file.err"; then
    # On a log axis a chart of nothing but zeros (times below the report's
    # resolution) has no point to draw: it is left out, not faked.
    if ((log)) && grep -q 'all points [xy]* *value undefined' "$tmp/$file.err"; then
      rm -f "$outdir/$file"
      echo "plot: $file left out: no value above 0 to draw on a log axis" >&2
      return 0
    fi
    cat "$tmp/$file.err" >&2
    die "gnuplot failed on $file"
  fi
  [ -s "$outdir/$file" ] || die "gnuplot wrote no $outdir/$file"
  # PLOT_SCRIPTS=DIR keeps every chart's gnuplot commands there, to read
  # what a chart draws (its data files are temporary).
  [ -z "${PLOT_SCRIPTS:-}" ] || { mkdir -p -- "$PLOT_SCRIPTS" && cp -- "$tmp/$file.gp" "$PLOT_SCRIPTS/$file.gp"; } ||
    die "cannot keep the gnuplot commands in '$PLOT_SCRIPTS'"
  written+=("$outdir/$file")
}

# A value column as gnuplot takes it: on a log axis zero and below cannot
# be drawn and are left out.
col() { if ((log)); then echo "(\$$1 > 0 ? \$$1 : NaN)"; else echo "$1"; fi; }
value_axis() { # AXIS LABEL: linear from 0, or log
  if ((log)); then
    echo "set logscale $1"
    # Decades as 0.001, 1e-06, 100: not gnuplot's default of 0.0000010.
    echo "set format $1 '%g'"
    echo "set $1label '$2 (log scale)'"
  else
    echo "set $1range [0:*]"
    echo "set $1label '$2'"
  fi
}
# On a log axis the range is fitted to the values above 0 of COLUMNS in the
# TABLES (half a step of the smallest and largest beyond them), instead of
# gnuplot's whole decades, which can leave most of a chart empty.
fitted_range() { # AXIS COLUMNS(comma separated) TABLE...
  ((log)) || return 0
  local axis=$1 columns=$2
  shift 2
  awk -v columns="$columns" -v axis="$axis" '
    BEGIN { n = split(columns, c, ",") }
    { for (i = 1; i <= n; i++) { if ($(c[i]) == "NaN") continue; v = $(c[i]) + 0; if (v > 0) { if (!seen++ || v < lo) lo = v; if (v > hi) hi = v } } }
    END {
      if (!seen) exit
      lo /= 1.5; hi *= 1.5
      printf "set %srange [%g:%g]\n", axis, lo, hi
      # Tics at 1, 2 and 5 times each power of ten inside the range, so that
      # a range within a decade or two still has labelled values.
      tics = ""
      for (k = int(log(lo) / log(10)) - 1; k <= int(log(hi) / log(10)) + 1; k++)
        for (m = 1; m <= 5; m += (m == 1 ? 1 : 3)) {
          v = m * 10 ^ k
          if (v >= lo && v <= hi) tics = tics (tics == "" ? "" : ", ") sprintf("%g", v)
        }
      if (tics != "") printf "set %stics (%s)\n", axis, tics
    }' "$@"
}
finished() { echo "(\$9 == 0 ? \$$1 : NaN)"; } # details rows of queries that finished
more_parts() { local part; for part in "$@"; do printf ', %s' "$part"; done; } # further plot parts
late_col() { if ((log)); then echo "(\$9 == 1 && \$$1 > 0 ? \$$1 : NaN)"; else echo "(\$9 == 1 ? \$$1 : NaN)"; fi; }
finished_col() { if ((log)); then echo "(\$9 == 0 && \$$1 > 0 ? \$$1 : NaN)"; else finished "$1"; fi; }

if ((${#results_tables[@]})); then
  # Sizes are whole numbers: whole-number ticks, and room around a lone size.
  read -r low high < <(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { print lo, hi }' \
    "${results_tables[@]}")
  # Sizes that double from one to the next (4, 8, 16, 32) are spaced evenly on
  # a log2 axis, with a tic at each; other sizes get a linear axis.
  sizes=$(awk '{ print $1 }' "${results_tables[@]}" | sort -n -u | tr '\n' ' ')
  doubling=$(echo "$sizes" | awk '{ ok = NF >= 3 && $1 > 0; for (i = 2; i <= NF; i++) if ($i != 2 * $(i - 1)) ok = 0; print ok }')
  if [ "$doubling" = 1 ]; then
    size_axis=("set xlabel 'query size ($results_size_kind, log2 scale)'" "set logscale x 2"
      "set xtics ($(echo "$sizes" | awk '{ for (i = 1; i <= NF; i++) printf "%s%s", (i > 1 ? ", " : ""), $i }')) nomirror")
  else
    size_axis=("set xlabel 'query size ($results_size_kind)'" "set xtics nomirror $(((high - low + 7) / 8 > 1 ? (high - low + 7) / 8 : 1))")
    ((low == high)) && size_axis+=("set xrange [$((low - 1)):$((high + 1))]")
  fi
  # A size that a series has no value for (no query of that size in its
  # run, or every one timed out) while another series has it: a cross in
  # the series' colour at the foot of the chart, in a row of its own, and a
  # key entry, instead of a gap or a point at 0.
  size_marks=() size_keys=""
  for i in "${!results_tables[@]}"; do
    marks=$(awk -v sizes="$sizes" -v row="$i" -v lc="$((i + 1))" '
      { if ($2 != "NaN") have[$1] = 1 }
      END { n = split(sizes, all, " ")
            for (k = 1; k <= n; k++) if (!(all[k] in have))
              printf "set label \"\" at %s, graph %.2f front point pt 2 ps 1.5 lc %d\n", all[k], 0.03 + 0.04 * (row % 6), lc }' \
      "${results_tables[$i]}")
    [ -n "$marks" ] || continue
    mapfile -t -O "${#size_marks[@]}" size_marks <<<"$marks"
    size_keys+=", NaN with points pt 2 ps 1.5 lc $((i + 1)) title $(quoted "${results_names[$i]}: no result at this size (no query of it, or every one timed out)")"
  done
  for metric in "filtering_time:2:Filtering time" "matching_time:3:Matching time" "total_time:7:Total time"; do
    IFS=: read -r file column title <<<"$metric"
    chart "$file.png" "${size_axis[@]}" \
      "set title '$title per query size (mean over the queries of a size)'" \
      "$(value_axis y seconds)" "$(fitted_range y "$column" "${results_tables[@]}")" "${size_marks[@]}" \
      "$(plot_command results "1:$(col "$column")||linespoints|1")$size_keys"
  done
  chart candidates.png "${size_axis[@]}" \
    "set title 'Candidates after filtering and graphs that match, per query size (means)'" \
    "$(value_axis y 'graphs per query')" "$(fitted_range y 4,5 "${results_tables[@]}")" "${size_marks[@]}" \
    "$(plot_command results "1:$(col 4)| candidates|linespoints|1" "1:$(col 5)| matching graphs|linespoints|0")$size_keys"
  chart precision.png "${size_axis[@]}" \
    "set title 'Filter precision: mean matching graphs / mean candidates, per query size'" \
    "set ylabel 'precision'" "set yrange [0:1.05]" "${size_marks[@]}" \
    "$(plot_command results '1:($4 > 0 ? $5 / $4 : NaN)||linespoints|1')$size_keys"
fi

if ((${#details_tables[@]})); then
  candidate_axis=("set xrange [0:*]" "set xlabel 'candidates'")
  ((log)) && candidate_axis=("set logscale x" "set format x '%g'" "set xlabel 'candidates (log scale)'")
  reference="x with lines lc rgb 'gray' dt 2 title 'every candidate matches'"
  ((log)) && reference="(x >= 1 ? x : NaN) with lines lc rgb 'gray' dt 2 title 'every candidate matches'"
  # Timed-out queries: their candidates are whole, their matching graphs and
  # matching time stop at the limit, so they are drawn apart (an open
  # triangle in the series' colour) as lower bounds.
  late_counts=() late_times=()
  for i in "${!details_tables[@]}"; do
    ((${details_late[$i]} > 0)) || continue
    t=$(quoted "${details_tables[$i]}")
    late_counts+=("$t using $(late_col 4):$(late_col 5) with points pt 8 ps 1.5 lc $((i + 1)) title $(quoted "${details_names[$i]}: timed out (matching graphs a lower bound)")")
    late_times+=("$t using $(late_col 4):$(late_col 3) with points pt 8 ps 1.5 lc $((i + 1)) title $(quoted "${details_names[$i]}: timed out (matching time a lower bound)")")
  done
  chart details_precision.png \
    "set title 'Candidates and matching graphs of every query'" \
    "${candidate_axis[@]}" "$(value_axis y 'matching graphs')" \
    "$(plot_command details "$(finished_col 4):$(finished_col 5)||points|1"), $reference$(more_parts "${late_counts[@]}")"
  chart details_time.png \
    "set title 'Time of every query against its candidates'" \
    "${candidate_axis[@]}" "$(value_axis y seconds)" \
    "$(plot_command details "$(finished_col 4):$(finished_col 2)| filtering|points|0" "$(finished_col 4):$(finished_col 3)| matching|points|1")$(more_parts "${late_times[@]}")"
  if ((per_query)); then
    pq_tables=() pq_names=()
    for i in "${!details_tables[@]}"; do
      pq_tables+=("${details_tables[$i]}.pq")
      pq_names+=("${details_names[$i]}")
    done
    chart precision_per_query.png \
      "set title 'Filter precision: mean over the queries of a size of matching graphs / candidates'" \
      "set xlabel 'query size (from the query names)'" "set ylabel 'precision'" "set yrange [0:1.05]" \
      "$(plot_command pq "1:2||linespoints|1")"
  fi
fi

if ((${#bench_tables[@]})); then
  for file in $bench_charts; do
    chart "$file" "$(cat "$tmp/bench/$file.gp")"
  done
fi

printf 'plot: wrote %s\n' "${written[@]}"
