#!/usr/bin/env bash
# Sharded build and find: a dataset cut into K shards, each built and searched
# in a working directory of its own (on GNU parallel or as a Slurm job array),
# and the shards' reports merged into the reports of one run over the whole
# dataset.
#
# Usage:
#   scripts/shard.sh split DATASET K OUTDIR
#   scripts/shard.sh run MANIFEST QUERIES_DIR OUTDIR [--engine parallel|slurm]
#                    [--jobs N] [--sshlogin HOSTS [--transfer]] [--tool PATH]
#                    [--resume] [--no-wait] [-- FIND_SWITCHES...]
#   scripts/shard.sh merge MANIFEST OUTDIR
#
# split   K files of contiguous graphs, balanced by bytes, and OUTDIR/manifest.tsv
# run     builds and finds every shard in OUTDIR/shard_<i>/, then merges
# merge   OUTDIR/details_<dataset>, OUTDIR/results_<dataset> (and answers_<dataset>,
#         mappings_<dataset>/ when the shards wrote them) from the shards' reports
set -euo pipefail

readonly script_path="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
readonly root="$(cd "$(dirname "$script_path")/.." && pwd)"
readonly details_header="QueryName,FilteringTime,MatchingTime,Candidates,MatchingGraphs,Matches,TotalTime,Comparions"
readonly answers_header="QueryName,GraphId,GraphName,Matches,Occurrences"

die() {
  echo "shard: $*" >&2
  exit 1
}

usage() {
  sed -n '2,18s/^# \{0,1\}//p' "$script_path" >&2
}

# ------------------------------------------------------------------ reading
# The record grammar of the graph list format, shared by the splitter and by
# the query-size reader: blank lines only before a header, a header whose
# first token starts with '#', the vertex count, one line per label (a blank
# one is the empty label), the edge count and one line per edge. Counts are
# read from the start of their first token, as the tool reads them. The
# program calls record_end() after the last line of each record, with bytes
# (the bytes read so far, line ends included) and edges (the record's edge
# count) set, and finish() at the end of a well-formed file. Label and edge
# lines are only counted: they are nearly every line of a dataset.
readonly record_grammar='
function first_token(s) {
  sub(/\r$/, "", s)
  sub(/^[ \t]+/, "", s)
  sub(/[ \t].*$/, "", s)
  return s
}
function count_of(s,    t) {
  t = first_token(s)
  if (!match(t, /^[0-9]+/)) return -1
  t = substr(t, 1, RLENGTH) + 0
  return t > 4294967295 ? -1 : t
}
function fail(what) {
  printf "shard: %s, line %d: %s\n", FILENAME, FNR, what > "/dev/stderr"
  failed = 1
  exit 1
}
{
  bytes += length($0) + 1
  if (state == 2) {
    if (--left == 0) state = 3
  } else if (state == 4) {
    if (--left == 0) { state = 0; record_end() }
  } else if (state == 0) {
    line = $0
    sub(/\r$/, "", line)
    if (line ~ /^[ \t]*$/) next
    if (substr(first_token(line), 1, 1) != "#") fail("expected a header line (#...)")
    state = 1
  } else if (state == 1) {
    left = count_of($0)
    if (left < 1) fail("expected the vertex count (a whole number >= 1)")
    state = 2
  } else {
    left = count_of($0)
    edges = left
    if (left < 0) fail("expected the edge count (a whole number >= 0)")
    if (left == 0) { state = 0; record_end() } else state = 4
  }
}
END {
  if (failed) exit 1
  if (state != 0) { FNR = NR; fail("the file ends inside a record") }
  finish()
}
'

# query_size FILE: the edge count of the file's graph, as the tool counts the
# query's size (0 for a file without a graph); empty when the file is not in
# the graph list format (the tool then reports the file itself).
query_size() {
  LC_ALL=C awk '
    function record_end() { if (!seen) size = edges; seen = 1 }
    function finish() { print seen ? size : 0 }
  '"$record_grammar" "$1" 2>/dev/null || true
}

# ------------------------------------------------------------------ manifest
# manifest.tsv: "dataset<TAB>name<TAB>graphs<TAB>bytes" first, then the table
# header and one row per shard. Shard files are named relative to the
# manifest, so a manifest and its shards can be copied anywhere together.

manifest_dataset() { awk -F'\t' 'NR == 1 && $1 == "dataset" { print $2 }' "$1"; }

# Rows "shard first_id graphs bytes sha256 file", tab-separated.
manifest_rows() { awk -F'\t' 'NR > 2' "$1"; }

check_manifest() {
  local manifest=$1
  [[ -f $manifest ]] || die "no manifest '$manifest'"
  awk -F'\t' -v m="$manifest" '
    NR == 1 && ($1 != "dataset" || NF != 4) { bad = "first line is not the dataset line"; exit }
    NR == 2 && $0 != "shard\tfirst_id\tgraphs\tbytes\tsha256\tfile" { bad = "second line is not the table header"; exit }
    NR > 2 {
      if (NF != 6 || $1 != NR - 3 || $2 != next_id || $3 < 1) { bad = "row " NR " is not shard " NR - 3 " starting at graph " next_id; exit }
      next_id += $3
    }
    END {
      if (bad == "" && NR < 3) bad = "no shard rows"
      if (bad != "") { printf "shard: manifest %s: %s\n", m, bad > "/dev/stderr"; exit 1 }
    }' "$manifest" || exit 1
}

# The name under which a shard's graphs are handed to the tool: the tool takes
# every argument with a '-' for a switch, so the dataset's name loses its dashes.
tool_file_name() { printf '%s\n' "${1//-/_}"; }

shard_dir_name() { printf 'shard_%03d\n' "$1"; }

# A path as the commands it is handed to read it: one that starts with '-'
# would be taken for their options, so it is given a leading "./".
plain_path() { if [[ $1 == -* ]]; then printf './%s\n' "$1"; else printf '%s\n' "$1"; fi; }

# ------------------------------------------------------------------ split
cmd_split() {
  (($# == 3)) || { usage; exit 1; }
  local dataset k=$2 outdir
  dataset=$(plain_path "$1")
  outdir=$(plain_path "$3")
  [[ -f $dataset && -r $dataset ]] || die "cannot read the dataset '$dataset'"
  [[ $k =~ ^[0-9]+$ ]] && ((k >= 1)) || die "the shard count must be a whole number >= 1, got '$k'"
  mkdir -p "$outdir" || die "cannot create '$outdir'"
  [[ -e $outdir/manifest.tsv ]] && die "'$outdir' already holds a manifest: split into an empty directory"
  local name
  name=$(basename "$dataset")
  local file
  file=$(tool_file_name "$name")

  # One reading pass finds the cuts: a shard ends after the record that takes
  # it to its share of the bytes, or earlier when every later shard still
  # needs a graph of its own. That second rule needs the graph count, known
  # only at the end, and can act only within the last K records: their
  # decisions are kept in a ring of K and made again at the end. Blank lines
  # before a header travel with that header's record, so the shards laid end
  # to end give the dataset back.
  local bytes
  bytes=$(stat -c %s "$dataset")
  local cuts
  cuts=$(LC_ALL=C awk -v k="$k" -v total="$bytes" '
    function decide(j, end_at, graphs) {
      if (s < k - 1 && ((graphs > 0 && graphs - 1 - j == k - 1 - s) || end_at * k >= (s + 1) * total)) {
        cut_at[++cuts] = end_at
        cut_after[cuts] = j
        s++
      }
    }
    function record_end(    slot) {
      slot = n % k
      ring_end[slot] = bytes
      ring_s[slot] = s
      ring_cuts[slot] = cuts
      decide(n, bytes, 0)
      n++
    }
    function finish(    j, slot) {
      if (n < k) { print n; exit 0 }
      j = n - k
      slot = j % k
      s = ring_s[slot]
      cuts = ring_cuts[slot]
      for (; j < n; j++) decide(j, ring_end[j % k], n)
      print n
      for (c = 1; c <= cuts; c++) printf "%.0f\t%d\n", cut_at[c], cut_after[c]
    }
  '"$record_grammar" "$dataset") || exit 1
  local graphs
  graphs=$(head -n 1 <<<"$cuts")
  ((graphs >= k)) || die "'$dataset' holds $graphs graphs, fewer than the $k shards asked for"

  # The shards are byte ranges of the dataset, copied as they are.
  local -a starts=(0) firsts=(0)
  local at after
  while IFS=$'\t' read -r at after; do
    starts+=("$at")
    firsts+=($((after + 1)))
  done < <(tail -n +2 <<<"$cuts")
  starts+=("$bytes")
  firsts+=("$graphs")
  local s rows=""
  for ((s = 0; s < k; s++)); do
    local dir size
    dir="$outdir/$(shard_dir_name "$s")"
    mkdir -p "$dir"
    size=$((starts[s + 1] - starts[s]))
    dd if="$dataset" of="$dir/$file" bs=4M skip="${starts[s]}" count="$size" iflag=skip_bytes,count_bytes \
      status=none || die "cannot write '$dir/$file'"
    rows+="$s"$'\t'"${firsts[s]}"$'\t'"$((firsts[s + 1] - firsts[s]))"$'\t'"$size"$'\n'
  done
  local table=${rows%$'\n'}

  {
    printf 'dataset\t%s\t%s\t%s\n' "$name" "$graphs" "$bytes"
    printf 'shard\tfirst_id\tgraphs\tbytes\tsha256\tfile\n'
    local shard first count size sum rel
    while IFS=$'\t' read -r shard first count size; do
      rel="$(shard_dir_name "$shard")/$file"
      sum=$(sha256sum "$outdir/$rel" | cut -d' ' -f1)
      printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$shard" "$first" "$count" "$size" "$sum" "$rel"
    done <<<"$table"
  } >"$outdir/manifest.tsv.part"
  mv "$outdir/manifest.tsv.part" "$outdir/manifest.tsv"
  echo "shard: $graphs graphs of '$dataset' in $k shards, manifest '$outdir/manifest.tsv'"
}

# ------------------------------------------------------------------ task
# One shard on whatever machine runs it: checks the shard file against the
# manifest, builds it and runs the find command in OUTDIR/shard_<i>/. The
# reports go to results/, everything the tool prints to log; "done" is
# written last, so a shard with "done" finished: its first line names the
# find switches, its second the shard (first id, graphs, checksum), so that
# results of another split or other switches are never merged or resumed.
cmd_task() {
  (($# >= 5)) || die "task needs MANIFEST QUERIES_DIR|QUERIES_TAR OUTDIR SHARD TOOL [-- FIND_SWITCHES...]"
  local manifest queries outdir shard=$4 tool
  manifest=$(plain_path "$1")
  queries=$(plain_path "$2")
  outdir=$(plain_path "$3")
  tool=$(plain_path "$5")
  shift 5
  [[ ${1:-} == "--" ]] && shift
  local row
  row=$(awk -F'\t' -v s="$shard" 'NR > 2 && $1 == s' "$manifest")
  [[ -n $row ]] || die "shard $shard is not in '$manifest'"
  local first count size sum rel
  IFS=$'\t' read -r _ first count size sum rel <<<"$row"
  local source
  source="$(cd "$(dirname "$manifest")" && pwd)/$rel"
  [[ $tool == */* ]] && tool=$(abs_path "$tool")
  local work
  work="$outdir/$(shard_dir_name "$shard")"
  rm -rf "$work"
  mkdir -p "$work/results"
  local log="$work/log"
  date +%s.%N >"$work/started"
  (
    echo "shard $shard: graphs $first..$((first + count - 1)) on $(hostname)"
    local actual
    actual=$(sha256sum "$source" | cut -d' ' -f1) || exit 1
    [[ $actual == "$sum" ]] || { echo "shard $shard: '$source' does not match the manifest's checksum"; exit 1; }
    local file
    file=$(basename "$rel")
    ln -s "$source" "$work/$file" || exit 1
    if [[ -d $queries ]]; then
      # Every shard reads the one queries directory, so all of them meet the
      # queries in the same order (the directory's own), the order of the run.
      ln -s "$(cd "$queries" && pwd)" "$work/queries" || exit 1
    else
      # The queries came over as one archive (a host of its own): the shard
      # gets a private copy, since shards on one host run side by side.
      mkdir "$work/queries" && tar -xf "$queries" -C "$work/queries" ||
        { echo "shard $shard: cannot unpack the queries '$queries'"; exit 1; }
    fi
    cd "$work" || exit 1
    echo "shard $shard: $tool -bb $file results/"
    "$tool" -bb "$file" results/ || { echo "shard $shard: the build failed (exit status $?)"; exit 1; }
    echo "shard $shard: $tool -fb $* $file queries/ results/"
    "$tool" -fb "$@" "$file" queries/ results/ || { echo "shard $shard: the find command failed (exit status $?)"; exit 1; }
    rm -rf queries database.data database.data.sum "$file"
  ) >"$log" 2>&1 || {
    # One line here: the run names every failed shard with its log's end.
    echo "shard: shard $shard failed, log '$log'" >&2
    exit 1
  }
  date +%s.%N >"$work/finished"
  printf '%s\n%s\t%s\t%s\n' "$*" "$first" "$count" "$sum" >"$work/done"
}

# ------------------------------------------------------------------ merge
# merge_answers IN_MEMORY: the shards' answers files (array answers, graph id
# offsets in offsets) into $tmp/answers. Exit status 3 when streaming meets a
# shard whose queries come in another order than the run's.
merge_answers() {
  LC_ALL=C awk -v memory="$1" -v offsets="$offsets" -v queries="$outdir/queries.tsv" \
    -v header="$answers_header" -v out="$tmp/answers" '
    function fail(what) { printf "shard: %s\n", what > "/dev/stderr"; exit 1 }
    # The next CSV record of shard s (RFC 4180: a quoted field may hold
    # commas, quotes and line breaks, so a record is complete when its
    # quotes are balanced) into the shard'"'"'s query name and row with the
    # global graph id; 0 at the end of the file.
    function advance(s,    rec, more, p, query, rest, id) {
      if ((getline rec < file[s]) <= 0) { live[s] = 0; return 0 }
      line_no[s]++
      while (gsub(/"/, "\"", rec) % 2) {
        if ((getline more < file[s]) <= 0) fail(file[s] ": a quoted field is not closed")
        line_no[s]++
        rec = rec "\n" more
      }
      if (substr(rec, 1, 1) == "\"") {
        p = 2
        while (1) {
          while (p <= length(rec) && substr(rec, p, 1) != "\"") p++
          if (substr(rec, p + 1, 1) == "\"") { p += 2; continue }
          break
        }
        query = substr(rec, 2, p - 2)
        gsub(/""/, "\"", query)
        p++
      } else {
        p = index(rec, ",")
        query = substr(rec, 1, p - 1)
      }
      if (substr(rec, p, 1) != ",") fail(file[s] ", line " line_no[s] ": not a row of answers")
      rest = substr(rec, p + 1)
      p = index(rest, ",")
      id = substr(rest, 1, p - 1)
      if (!p || id !~ /^[0-9]+$/) fail(file[s] ", line " line_no[s] ": the graph id is not a number")
      pending_query[s] = query
      pending_row[s] = substr(rec, 1, length(rec) - length(rest)) (id + offset[s]) substr(rest, p)
      live[s] = 1
      return 1
    }
    BEGIN {
      split(offsets, offset, ",")
      while ((getline line < queries) > 0) { match(line, /\t[^\t]*$/); order[++nq] = substr(line, 1, RSTART - 1) }
      for (s = 1; s < ARGC; s++) {
        file[s] = ARGV[s]
        if ((getline first < file[s]) <= 0 || first != header) fail(file[s] ": the first line is not the answers header")
        line_no[s] = 1
      }
      k = ARGC - 1
      printf "%s\n", header > out
      if (memory) {
        for (s = 1; s <= k; s++)
          while (advance(s)) rows[pending_query[s]] = rows[pending_query[s]] pending_row[s] "\n"
        for (i = 1; i <= nq; i++) printf "%s", rows[order[i]] > out
        exit 0
      }
      for (s = 1; s <= k; s++) advance(s)
      for (i = 1; i <= nq; i++)
        for (s = 1; s <= k; s++)
          while (live[s] && pending_query[s] == order[i]) {
            print pending_row[s] > out
            advance(s)
          }
      for (s = 1; s <= k; s++) if (live[s]) exit 3
      exit 0
    }' "${answers[@]}"
}

cmd_merge() {
  (($# == 2)) || { usage; exit 1; }
  local manifest outdir
  manifest=$(plain_path "$1")
  outdir=$(plain_path "$2")
  check_manifest "$manifest"
  local name file
  name=$(manifest_dataset "$manifest")
  file=$(tool_file_name "$name")
  [[ -f $outdir/queries.tsv ]] || die "'$outdir/queries.tsv' is missing: merge works on the output directory of a run"
  # What the tool said of a switch it does not know went to every shard's
  # log: said once here, so a misspelt find switch is seen.
  cat "$outdir"/shard_*/log 2>/dev/null | grep -a '^tessera_console_1: unknown switch' | sort -u >&2 || true
  local started
  started=$(date +%s.%N)

  local -a dirs=() firsts=()
  local shard first count size sum rel
  while IFS=$'\t' read -r shard first count size sum rel; do
    local d
    d="$outdir/$(shard_dir_name "$shard")"
    [[ -f $d/done ]] || die "shard $shard has not finished ('$d/done' is missing)"
    [[ $(sed -n 2p "$d/done") == "$first"$'\t'"$count"$'\t'"$sum" ]] ||
      die "the results in '$d' are not those of shard $shard of '$manifest' (another split?)"
    [[ -f $d/results/details_$file ]] || die "shard $shard wrote no details file ('$d/results/details_$file')"
    dirs+=("$d")
    firsts+=("$first")
  done < <(manifest_rows "$manifest")
  local -A switches=()
  local d
  for d in "${dirs[@]}"; do switches["run $(head -n 1 "$d/done")"]=1; done
  ((${#switches[@]} == 1)) ||
    die "the shards were run with different find switches: $(for d in "${dirs[@]}"; do head -n 1 "$d/done"; done | sort -u | tr '\n' ';')"

  merge_tmp=$(mktemp -d)
  trap 'rm -rf "$merge_tmp"' EXIT
  local tmp=$merge_tmp

  # Details: per query, the counts summed over the shards and the times summed
  # as fixed-point integers (a sum of three-decimal figures stays exact).
  local -a details=()
  for d in "${dirs[@]}"; do details+=("$d/results/details_$file"); done
  LC_ALL=C awk -v queries="$outdir/queries.tsv" -v details_out="$tmp/details" \
    -v results_out="$tmp/results" '
    function fail(what) { printf "shard: %s\n", what > "/dev/stderr"; failed = 1; exit 1 }
    function digits(v,    p) { p = index(v, "."); return p ? length(v) - p : 0 }
    function fixed(v,    p) {
      p = index(v, ".")
      return p ? (substr(v, 1, p - 1) substr(v, p + 1)) + 0 : v + 0
    }
    function show(n, d,    s, neg) {
      if (d == 0) return sprintf("%.0f", n)
      neg = n < 0; if (neg) n = -n
      s = sprintf("%0*.0f", d + 1, n)
      return (neg ? "-" : "") substr(s, 1, length(s) - d) "." substr(s, length(s) - d + 1)
    }
    BEGIN {
      # "name<TAB>size": the name may hold tabs of its own, the size none.
      while ((getline line < queries) > 0) {
        match(line, /\t[^\t]*$/)
        name = substr(line, 1, RSTART - 1)
        order[++nq] = name
        size[name] = substr(line, RSTART + 1)
        wanted[name] = 1
      }
    }
    FNR == 1 {
      nfile++
      if (nfile == 1) {
        header = $0
        nf = split($0, cols, ",")
        if (cols[1] != "QueryName") fail(FILENAME ": the first line is not a details header")
        for (c = 2; c <= nf; c++) {
          if (cols[c] ~ /Time$/) kind[c] = "time"
          else if (cols[c] == "TimedOut") kind[c] = "flag"
          else if (cols[c] ~ /^(Candidates|MatchingGraphs|Matches|Comparions)$/) kind[c] = "count"
          else fail(FILENAME ": unknown column " cols[c])
        }
      } else if ($0 != header) fail(FILENAME ": its header differs from the first shard'"'"'s")
      next
    }
    $0 == "" { next }
    {
      n = split($0, v, ",")
      if (n < nf) fail(FILENAME ", line " FNR ": " n " columns instead of " nf)
      # The details name the query as its file is named, commas and all;
      # every other column is a number.
      q = v[1]
      for (c = 2; c <= n - nf + 1; c++) q = q "," v[c]
      for (c = 2; c <= nf; c++) v[c] = v[c + n - nf]
      if (!(q in wanted)) fail(FILENAME ": query " q " is not in the queries directory of the run")
      if (seen[q, nfile]++) fail(FILENAME ": query " q " appears twice")
      rows[q]++
      for (c = 2; c <= nf; c++) {
        if (v[c] !~ /^-?[0-9]+(\.[0-9]+)?$/) fail(FILENAME ", line " FNR ": " cols[c] " is not a number: " v[c])
        if (kind[c] == "time") {
          if (!(c in dig)) dig[c] = digits(v[c])
          else if (dig[c] != digits(v[c])) fail(FILENAME ", line " FNR ": " cols[c] " has another number of decimals")
          sum[q, c] += fixed(v[c])
        } else if (kind[c] == "flag") {
          if (v[c] + 0 > sum[q, c] + 0) sum[q, c] = v[c] + 0
        } else sum[q, c] += v[c]
      }
    }
    END {
      if (failed) exit 1
      for (i = 1; i <= nq; i++)
        if (rows[order[i]] != nfile)
          fail("query " order[i] " is in " rows[order[i]] + 0 " of " nfile " shard reports: the shards did not run the same queries")
      printf "%s", header > details_out
      for (i = 1; i <= nq; i++) {
        q = order[i]
        line = q
        late = 0
        for (c = 2; c <= nf; c++) {
          if (kind[c] == "time") cell = show(sum[q, c], dig[c])
          else cell = sprintf("%.0f", sum[q, c])
          line = line "," cell
          if (kind[c] == "flag" && sum[q, c] > 0) late = 1
          value[c] = kind[c] == "time" ? cell + 0 : sum[q, c]
        }
        printf "\n%s", line > details_out
        if (!(size[q] in finished)) { sizes[++ns] = size[q] + 0; finished[size[q]] = 0 }
        # The means of a size are over its queries that finished, of the
        # merged rows as written; a query that timed out on any shard has
        # partial counts and is counted apart.
        if (late) { timed_out[size[q]]++; continue }
        finished[size[q]]++
        for (c = 2; c <= nf; c++) total[size[q], c] += value[c]
      }
      # Ascending sizes, as the tool writes them.
      for (i = 2; i <= ns; i++)
        for (j = i; j > 1 && sizes[j - 1] > sizes[j]; j--) { t = sizes[j]; sizes[j] = sizes[j - 1]; sizes[j - 1] = t }
      rh = "QuerySize"
      for (c = 2; c <= nf; c++) rh = rh "," (cols[c] == "Comparions" ? "Comparisons" : cols[c])
      printf "%s\n", rh > results_out
      for (i = 1; i <= ns; i++) {
        z = sizes[i]
        n = finished[z]
        line = z
        for (c = 2; c <= nf; c++) {
          if (kind[c] == "flag") cell = sprintf("%d", timed_out[z])
          else cell = sprintf("%.*f", kind[c] == "time" ? dig[c] : 3, n ? total[z, c] / n : 0)
          line = line "," cell
        }
        printf "%s\n", line > results_out
      }
    }' "${details[@]}" || exit 1

  # Answers: every shard's rows with global graph ids, query by query in the
  # run's query order and, within a query, shard by shard (ascending ids).
  local -a answers=()
  local have=0
  for d in "${dirs[@]}"; do
    [[ -f $d/results/answers_$file ]] && have=$((have + 1))
    answers+=("$d/results/answers_$file")
  done
  if ((have > 0)); then
    ((have == ${#dirs[@]})) || die "only $have of ${#dirs[@]} shards wrote answers"
    local offsets status=0
    offsets=$(IFS=,; echo "${firsts[*]}")
    # Shards that met the queries in the run's order are merged as streams,
    # whatever the answers' size; otherwise (copies of the queries directory
    # list their files in another order) the rows are gathered in memory.
    merge_answers 0 || status=$?
    if ((status == 3)); then
      status=0
      merge_answers 1 || status=$?
    fi
    ((status == 0)) || exit 1
  fi

  # Vertex maps: one file per query, the shards' sections one after the
  # other with their "Graph:<id>" lines made global.
  have=0
  for d in "${dirs[@]}"; do [[ -d $d/results/mappings_$file ]] && have=$((have + 1)); done
  if ((have > 0)); then
    ((have == ${#dirs[@]})) || die "only $have of ${#dirs[@]} shards wrote vertex maps"
    mkdir "$tmp/mappings"
    local query i
    local line
    while IFS= read -r line; do
      query=${line%$'\t'*}
      local -a maps=()
      for i in "${!dirs[@]}"; do
        [[ -f ${dirs[$i]}/results/mappings_$file/$query ]] ||
          die "shard $i wrote no vertex maps for $query ('${dirs[$i]}/results/mappings_$file/$query')"
        maps+=("${dirs[$i]}/results/mappings_$file/$query")
      done
      LC_ALL=C awk -v offsets="$(IFS=,; echo "${firsts[*]}")" '
        # A shard without maps for the query has an empty file, which awk
        # never opens a record of: the shard is known by its file name.
        BEGIN { split(offsets, offset, ","); for (i = 1; i < ARGC; i++) shard_of[ARGV[i]] = i }
        /^Graph:[0-9]+$/ { printf "Graph:%d\n", substr($0, 7) + offset[shard_of[FILENAME]]; next }
        { print }' "${maps[@]}" >"$tmp/mappings/$query" || exit 1
    done <"$outdir/queries.tsv"
  fi

  # Wall time: from the first shard that started to the last one that
  # finished; the slowest shard is the one that kept the run longest.
  local summary
  summary=$(for i in "${!dirs[@]}"; do
    printf '%s %s %s\n' "$i" "$(cat "${dirs[$i]}/started")" "$(cat "${dirs[$i]}/finished")"
  done | awk '
    { if (NR == 1 || $2 < start) start = $2; if (NR == 1 || $3 > end) end = $3
      if (NR == 1 || $3 - $2 > slow) { slow = $3 - $2; slowest = $1 } }
    END { printf "wall %.1f s, slowest shard %d (%.1f s)", end - start, slowest, slow }')

  mv "$tmp/details" "$outdir/details_$name"
  mv "$tmp/results" "$outdir/results_$name"
  [[ -f $tmp/answers ]] && mv "$tmp/answers" "$outdir/answers_$name"
  if [[ -d $tmp/mappings ]]; then
    rm -rf "$outdir/mappings_$name"
    mv "$tmp/mappings" "$outdir/mappings_$name"
  fi
  local merge_seconds
  merge_seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  echo "shard: merged ${#dirs[@]} shards of $name ($(wc -l <"$outdir/queries.tsv") queries) into '$outdir/details_$name': $summary, merge $merge_seconds s"
}

# ------------------------------------------------------------------ run
# need_command COMMAND PACKAGE: installs the Debian package when the command
# is missing. Several runs may start at once (tests run side by side): one
# installs, the others wait for it and then find the command there.
need_command() {
  command -v "$1" >/dev/null 2>&1 && return 0
  (
    command -v flock >/dev/null 2>&1 && flock 9
    . "$root/scripts/ensure_packages.sh"
    ensure_packages shard "$2" >&2
  ) 9>"${TMPDIR:-/tmp}/tessera-shard-install.lock" || die "could not install the Debian package $2"
  command -v "$1" >/dev/null 2>&1 || die "'$1' is missing after installing the Debian package $2"
}

default_tool() {
  if [[ -x $root/build/tessera_console_1 ]]; then
    echo "$root/build/tessera_console_1"
  elif command -v tessera_console_1 >/dev/null 2>&1; then
    command -v tessera_console_1
  else
    die "no tool: build the project (bash scripts/setup.sh) or give --tool PATH"
  fi
}

abs_path() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }

cmd_run() {
  (($# >= 3)) || { usage; exit 1; }
  local manifest queries outdir
  manifest=$(plain_path "$1")
  queries=$(plain_path "$2")
  outdir=$(plain_path "$3")
  shift 3
  local engine=parallel jobs="" sshlogin="" transfer=0 tool="" resume=0 wait=1
  local -a find_switches=()
  while (($#)); do
    case $1 in
      --engine) engine=${2:?--engine needs parallel or slurm}; shift 2 ;;
      --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
      --sshlogin) sshlogin=${2:?--sshlogin needs hosts}; shift 2 ;;
      --transfer) transfer=1; shift ;;
      --tool) tool=$(plain_path "${2:?--tool needs a path}"); shift 2 ;;
      --resume) resume=1; shift ;;
      --no-wait) wait=0; shift ;;
      --) shift; find_switches=("$@"); break ;;
      *) die "unknown option '$1' (find switches go after --)" ;;
    esac
  done
  [[ $engine == parallel || $engine == slurm ]] || die "--engine is parallel or slurm, not '$engine'"
  [[ -z $jobs || $jobs =~ ^[1-9][0-9]*$ ]] || die "--jobs needs a whole number >= 1, got '$jobs'"
  [[ -z $sshlogin || $engine == parallel ]] || die "--sshlogin goes with --engine parallel"
  ((!transfer)) || [[ -n $sshlogin ]] || die "--transfer goes with --sshlogin"
  local s
  for s in "${find_switches[@]}"; do
    case $s in
      -bb | -fb) die "'$s' is not a find switch: run builds and finds every shard itself" ;;
      --db=*) die "'$s': every shard keeps its database in its own working directory" ;;
    esac
    [[ $s == -* ]] || die "'$s' is not a switch: find switches start with '-'"
  done
  check_manifest "$manifest"
  [[ -d $queries ]] || die "no queries directory '$queries'"
  [[ -n $tool ]] || tool=$(default_tool)
  [[ -x $tool ]] || die "the tool '$tool' is not executable"
  manifest=$(abs_path "$manifest")
  queries=$(abs_path "$queries")
  tool=$(abs_path "$tool")
  mkdir -p "$outdir" || die "cannot create '$outdir'"
  outdir=$(abs_path "$outdir")
  # A shard's working directory is made afresh: it must not be the one that
  # holds the shard's file.
  [[ $(cd "$outdir" && pwd -P) != "$(cd "$(dirname "$manifest")" && pwd -P)" ]] ||
    die "OUTDIR '$outdir' holds the manifest and its shards: give the run a directory of its own"

  # The merge needs each query's size and the order the tool meets the files
  # in (the directory's own order), and it may run on another machine.
  # Only regular files (after links), as the tool reads no other entry:
  # reading a FIFO here would block the run for good.
  local q size
  : >"$outdir/queries.tsv.part"
  while IFS= read -r -d '' q; do
    size=$(query_size "$q")
    printf '%s\t%s\n' "$(basename "$q")" "${size:-0}" >>"$outdir/queries.tsv.part"
  done < <(find "$queries" -mindepth 1 -maxdepth 1 -xtype f -print0)
  mv "$outdir/queries.tsv.part" "$outdir/queries.tsv"
  local name
  name=$(manifest_dataset "$manifest")
  rm -rf "$outdir/details_$name" "$outdir/results_$name" "$outdir/answers_$name" "$outdir/mappings_$name"

  local -a todo=()
  local shard first count sum
  while IFS=$'\t' read -r shard first count _ sum _; do
    local d
    d="$outdir/$(shard_dir_name "$shard")"
    if ((resume)) && [[ -f $d/done && $(cat "$d/done") == "${find_switches[*]}"$'\n'"$first"$'\t'"$count"$'\t'"$sum" ]]; then
      continue
    fi
    todo+=("$shard")
  done < <(manifest_rows "$manifest")
  local total
  total=$(manifest_rows "$manifest" | wc -l)
  echo "shard: running ${#todo[@]} of $total shards on $engine in '$outdir'"

  if [[ $engine == parallel ]]; then
    run_parallel "$manifest" "$queries" "$outdir" "$tool" "$jobs" "$sshlogin" "$transfer" "${todo[@]}" -- "${find_switches[@]}"
  else
    run_slurm "$manifest" "$queries" "$outdir" "$tool" "$jobs" "$wait" "${todo[@]}" -- "${find_switches[@]}"
    ((wait)) || return 0
  fi
}

# Names every shard that did not finish, with the end of its log.
report_failed() {
  local manifest=$1 outdir=$2 failed=0 shard d
  while IFS=$'\t' read -r shard _; do
    d="$outdir/$(shard_dir_name "$shard")"
    [[ -f $d/done ]] && continue
    failed=$((failed + 1))
    if [[ -s $d/log ]]; then
      echo "shard: shard $shard failed; log '$d/log':" >&2
      sed 's/^/  /' "$d/log" | tail -n 20 >&2
    else
      echo "shard: shard $shard failed before it wrote a log (its job did not start; see the messages above)" >&2
    fi
  done < <(manifest_rows "$manifest")
  ((failed == 0)) || die "$failed shards failed; nothing merged (rerun with --resume to run only those)"
}

run_parallel() {
  local manifest=$1 queries=$2 outdir=$3 tool=$4 jobs=$5 sshlogin=$6 transfer=$7
  shift 7
  local -a shards=()
  while (($#)) && [[ $1 != -- ]]; do shards+=("$1"); shift; done
  shift
  need_command parallel parallel
  if ((${#shards[@]})); then
    local -a options=(--will-cite --halt never --joblog "$outdir/joblog")
    [[ -n $jobs ]] && options+=(--jobs "$jobs")
    # With several hosts the paths must be the same on each: a shared file
    # system under the manifest, the queries, the tool and OUTDIR.
    [[ -n $sshlogin ]] && options+=(--sshlogin "$sshlogin")
    if ((transfer)); then
      run_transferred "$manifest" "$queries" "$outdir" "$tool" "${shards[@]}" -- "$@" -- "${options[@]}"
    else
      printf '%s\n' "${shards[@]}" |
        parallel "${options[@]}" -q bash "$script_path" task "$manifest" "$queries" "$outdir" {} "$tool" -- "$@" ||
        true
    fi
  fi
  report_failed "$manifest" "$outdir"
  cmd_merge "$manifest" "$outdir"
}

# Hosts without a shared file system: GNU parallel copies the script, the
# tool, the manifest and the queries (one archive) to every host once, each
# shard's file to the host that runs it, and brings each shard's directory
# back into OUTDIR (rsync over ssh; the remote side works in the login
# directory and is cleaned up after each shard). On the remote side the
# manifest's directory keeps its name, so the manifest's relative shard paths
# hold there too.
run_transferred() {
  local manifest=$1 queries=$2 outdir=$3 tool=$4
  shift 4
  local -a shards=() switches=()
  while [[ $1 != -- ]]; do shards+=("$1"); shift; done
  shift
  while [[ $1 != -- ]]; do switches+=("$1"); shift; done
  shift
  need_command rsync rsync
  local mdir mname
  mdir=$(dirname "$manifest")
  mname=$(basename "$mdir")
  [[ $mname != . && $mname != / && $mname != shard_[0-9]* && $mname != tessera_* ]] ||
    die "--transfer: the manifest's directory needs a name of its own, not '$mname'"
  local stage=$outdir/transfer
  rm -rf "$stage"
  mkdir -p "$stage/queries"
  cp "$script_path" "$stage/tessera_shard.sh"
  cp "$tool" "$stage/tessera_tool"
  # The queries travel as one archive: parallel sends all base files to a
  # host at once, an ssh login each, and does not check that they came
  # over; one login per query file soon passes what sshd accepts at once
  # (MaxStartups), and the files it drops are missing on that host.
  find "$queries" -mindepth 1 -maxdepth 1 -xtype f -exec cp -pL {} "$stage/queries/" \;
  tar -cf "$stage/tessera_queries.tar" -C "$stage/queries" . || die "cannot pack the queries into '$stage'"
  local -a base=(--basefile "$stage/./tessera_shard.sh" --basefile "$stage/./tessera_tool"
    --basefile "$stage/./tessera_queries.tar" --basefile "$(dirname "$mdir")/./$mname/$(basename "$manifest")")
  local shard rel
  for shard in "${shards[@]}"; do
    rel=$(awk -F'\t' -v s="$shard" 'NR > 2 && $1 == s { print $6 }' "$manifest")
    printf '%s\t%s\t%s\n' "$shard" "$rel" "$(shard_dir_name "$shard")"
  done | parallel "$@" "${base[@]}" --colsep '\t' \
    --transferfile "$(dirname "$mdir")/./$mname/{2}" --return "$outdir/./{3}" --cleanup \
    -q bash tessera_shard.sh task "$mname/$(basename "$manifest")" tessera_queries.tar . {1} ./tessera_tool \
    -- "${switches[@]}" || true
  rm -rf "$stage"
}

run_slurm() {
  local manifest=$1 queries=$2 outdir=$3 tool=$4 jobs=$5 wait=$6
  shift 6
  local -a shards=()
  while (($#)) && [[ $1 != -- ]]; do shards+=("$1"); shift; done
  shift
  command -v sbatch >/dev/null 2>&1 || die "sbatch is not on PATH: run on a Slurm login node"
  local quoted=""
  (($#)) && quoted=$(printf ' %q' "$@")
  local array
  array=$(IFS=,; echo "${shards[*]}")
  [[ -n $jobs ]] && array+="%$jobs"
  local -a dependency=()
  if ((${#shards[@]})); then
    local array_job
    array_job=$(sbatch --parsable --job-name=shard --array="$array" --output="$outdir/slurm_%a.out" \
      --wrap="bash $(printf %q "$script_path") task $(printf %q "$manifest") $(printf %q "$queries") $(printf %q "$outdir") \$SLURM_ARRAY_TASK_ID $(printf %q "$tool") --$quoted") ||
      die "sbatch refused the shard array"
    array_job=${array_job%%;*}
    echo "shard: shard array job $array_job"
    dependency=(--dependency="afterok:$array_job" --kill-on-invalid-dep=yes)
  fi
  local -a wait_option=()
  ((wait)) && wait_option=(--wait)
  local merge_job status=0
  merge_job=$(sbatch --parsable --job-name=shard_merge "${dependency[@]}" "${wait_option[@]}" \
    --output="$outdir/merge.out" \
    --wrap="bash $(printf %q "$script_path") merge $(printf %q "$manifest") $(printf %q "$outdir")") || status=$?
  if ((!wait)); then
    ((status == 0)) || die "sbatch refused the merge job"
    echo "shard: merge job ${merge_job%%;*} runs when every shard has finished; its output goes to '$outdir/merge.out'"
    return 0
  fi
  # sbatch --wait also returns 0 for a merge job that Slurm cancelled because
  # a shard failed: the shards' own marks and the merged file decide.
  report_failed "$manifest" "$outdir"
  if ((status != 0)) || [[ ! -f $outdir/details_$(manifest_dataset "$manifest") ]]; then
    [[ -f $outdir/merge.out ]] && cat "$outdir/merge.out" >&2
    die "the merge job failed (job ${merge_job%%;*}, output '$outdir/merge.out')"
  fi
  cat "$outdir/merge.out"
}

# ------------------------------------------------------------------ main
(($# >= 1)) || { usage; exit 1; }
command=$1
shift
case $command in
  split) cmd_split "$@" ;;
  run) cmd_run "$@" ;;
  merge) cmd_merge "$@" ;;
  task) cmd_task "$@" ;;
  -h | --help) usage 2>&1 ;;
  *) usage; exit 1 ;;
esac
