#!/usr/bin/env bash
# Charts of the find command's reports, as PNG files.
# Usage: scripts/plot.sh OUTDIR RESULTS_OR_DETAILS_FILE...
#
# Results files (one row per query size) give:
#   filtering_time.png, matching_time.png, total_time.png  mean seconds per size
#   candidates.png   mean candidates and matching graphs per size
#   precision.png    matching graphs / candidates per size (1 = a perfect filter)
# Details files (one row per query) give:
#   details_precision.png  matching graphs against candidates, one point per query
#   details_time.png       filtering and matching time against candidates
# Every input file is one series, named after the file. gnuplot is installed
# (Debian package gnuplot-nox) when it is missing.
set -euo pipefail

readonly results_header="QuerySize,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparisons"
readonly details_header="QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions"

die() {
  echo "plot: $*" >&2
  exit 1
}

if [ $# -lt 2 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,13s/^# \{0,1\}//p' "$0" >&2
  [ $# -ge 1 ] && { [ "$1" = "-h" ] || [ "$1" = "--help" ]; } && exit 0
  exit 1
fi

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
# gnuplot (the query name is dropped: it may hold anything but a comma).
# Prints the number of rows; a malformed row stops the run, naming file and line.
convert() {
  local kind=$1 file=$2 table=$3
  awk -v kind="$kind" -v file="$file" -v table="$table" '
    function fail(what) { printf "plot: %s:%d: %s\n", file, NR, what > "/dev/stderr"; bad = 1; exit 1 }
    { sub(/\r$/, "") }
    NR == 1 { next }
    $0 == "" { next }
    {
      n = split($0, f, ",")
      if (n != 8) fail("expected 8 comma-separated values, found " n ": \"" $0 "\"")
      if (kind == "results" && f[1] !~ /^[0-9]+$/) fail("query size \"" f[1] "\" is not a whole number")
      for (i = 2; i <= 8; ++i)
        if (f[i] !~ /^-?[0-9]+(\.[0-9]+)?$/) fail("value " i " \"" f[i] "\" is not a number")
      if (kind == "results") print f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8] > table
      else print NR - 1, f[2], f[3], f[4], f[5], f[6], f[7], f[8] > table
      ++rows
    }
    END { if (!bad) print rows + 0 }
  ' "$file"
}

# gnuplot single-quoted string: a quote is written twice.
quoted() {
  local s=${1//\'/\'\'}
  printf "'%s'" "$s"
}

results_tables=() results_names=() details_tables=() details_names=()
declare -A leaf_count=()
for file in "$@"; do
  leaf=$(basename -- "$file")
  leaf_count[$leaf]=$((${leaf_count[$leaf]:-0} + 1))
done

index=0
for file in "$@"; do
  [ -f "$file" ] && [ -r "$file" ] || die "cannot read '$file'"
  header=$(head -n 1 -- "$file" | tr -d '\r')
  case $header in
    "$results_header") kind=results ;;
    "$details_header") kind=details ;;
    *) die "'$file' is neither a results nor a details file of the find command (first line: '$header')" ;;
  esac
  # Legends use the file name; the path as given only where two inputs
  # share a file name.
  name=$(basename -- "$file")
  [ "${leaf_count[$name]}" -gt 1 ] && name=$file
  index=$((index + 1))
  table="$tmp/$index.dat"
  rows=$(convert "$kind" "$file" "$table") || exit 1
  if [ "$rows" -eq 0 ]; then
    echo "plot: '$file' has no rows, left out" >&2
    continue
  fi
  if [ "$kind" = results ]; then
    results_tables+=("$table")
    results_names+=("$name")
  else
    details_tables+=("$table")
    details_names+=("$name")
  fi
done

((${#results_tables[@]} + ${#details_tables[@]})) || die "no rows to plot"

mkdir -p -- "$outdir" || die "cannot create '$outdir'"
[ -w "$outdir" ] || die "cannot write to '$outdir'"

ensure_gnuplot
terminal="pngcairo size 960,640 noenhanced font ',11'"
gnuplot -e 'set terminal pngcairo' >/dev/null 2>&1 || terminal="png size 960,640 noenhanced"

# One plot command over every table of a kind. Each series is
# "USING|TITLE-SUFFIX|STYLE"; the series of one file share its colour.
plot_command() {
  local kind=$1
  shift
  local -n tables=${kind}_tables names=${kind}_names
  local parts=() i series using suffix style
  for i in "${!tables[@]}"; do
    for series in "$@"; do
      IFS='|' read -r using suffix style <<<"$series"
      parts+=("$(quoted "${tables[$i]}") using $using with $style lc $((i + 1)) title $(quoted "${names[$i]}$suffix")")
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
  gnuplot "$tmp/$file.gp" 2>"$tmp/$file.err" || { cat "$tmp/$file.err" >&2; die "gnuplot failed on $file"; }
  [ -s "$outdir/$file" ] || die "gnuplot wrote no $outdir/$file"
  written+=("$outdir/$file")
}

if ((${#results_tables[@]})); then
  # Sizes are whole numbers: whole-number ticks, and room around a lone size.
  read -r low high < <(awk 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 } END { print lo, hi }' \
    "${results_tables[@]}")
  size_axis=("set xlabel 'query size (edges)'" "set xtics nomirror $(((high - low + 7) / 8 > 1 ? (high - low + 7) / 8 : 1))")
  ((low == high)) && size_axis+=("set xrange [$((low - 1)):$((high + 1))]")
  for metric in "filtering_time:2:Filtering time" "matching_time:3:Matching time" "total_time:7:Total time"; do
    IFS=: read -r file column title <<<"$metric"
    chart "$file.png" "${size_axis[@]}" \
      "set title '$title per query size (mean over the queries of a size)'" \
      "set ylabel 'seconds'" "set yrange [0:*]" \
      "$(plot_command results "1:$column||linespoints pt 7")"
  done
  chart candidates.png "${size_axis[@]}" \
    "set title 'Candidates after filtering and graphs that match, per query size (means)'" \
    "set ylabel 'graphs per query'" "set yrange [0:*]" \
    "$(plot_command results "1:4| candidates|linespoints pt 7 dt 1" "1:5| matching graphs|linespoints pt 5 dt 2")"
  chart precision.png "${size_axis[@]}" \
    "set title 'Filter precision: matching graphs / candidates, per query size'" \
    "set ylabel 'precision'" "set yrange [0:1.05]" \
    "$(plot_command results '1:($4 > 0 ? $5 / $4 : NaN)||linespoints pt 7')"
fi

if ((${#details_tables[@]})); then
  chart details_precision.png \
    "set title 'Candidates and matching graphs of every query'" \
    "set xlabel 'candidates'" "set ylabel 'matching graphs'" "set xrange [0:*]" "set yrange [0:*]" \
    "$(plot_command details "4:5||points pt 7 ps 0.8"), x with lines lc rgb 'gray' dt 2 title 'every candidate matches'"
  chart details_time.png \
    "set title 'Time of every query against its candidates'" \
    "set xlabel 'candidates'" "set ylabel 'seconds'" "set xrange [0:*]" "set yrange [0:*]" \
    "$(plot_command details "4:2| filtering|points pt 6 ps 0.8" "4:3| matching|points pt 7 ps 0.8")"
fi

printf 'plot: wrote %s\n' "${written[@]}"
