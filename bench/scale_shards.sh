#!/usr/bin/env bash
# How far one machine goes and what sharding changes: the bundled molecules
# repeated to about 40k, 160k and 640k graphs, built and searched (find with
# every match, and find -s) in one process each, then the 640k set split into K shards and run on GNU
# parallel with scripts/shard.sh. Prints wall time and peak memory of every
# run (/usr/bin/time), the sharded runs' per-shard peaks, the split and the
# merge time, and checks that every sharded run merges to the counts of the
# single run.
#
# Usage: bench/scale_shards.sh [--tool PATH] [--shards K1,K2,...] [--jobs N]
#                              [--repeats R1,R2,...] [--keep DIR]
#   --tool     the tool (default: the Release build in build-bench/, made here)
#   --shards   shard counts of the sharded runs (default 1,4,8)
#   --jobs     shards run at once (default 4)
#   --repeats  how many times the molecules are repeated (default 52,206,826:
#              40,300, 159,650 and 640,150 graphs); the sharded runs use the last
#   --keep     work in DIR and leave it (default: a temporary directory)
# A last run at the largest K adds --answers and times the merge of the
# answers, the part of the merge that grows with the dataset.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tool="" shards="1,4,8" jobs=4 repeats="52,206,826" keep=""
die() {
  echo "scale_shards: $*" >&2
  exit 1
}
while (($#)); do
  case $1 in
    --tool) tool=${2:?}; shift 2 ;;
    --shards) shards=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --repeats) repeats=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown option '$1'" ;;
  esac
done

. "$root/scripts/ensure_packages.sh"
ensure_packages scale_shards time parallel
if [[ -z $tool ]]; then
  bash "$root/scripts/setup.sh" "$root/build-bench" >/dev/null
  tool=$root/build-bench/tessera_console_1
fi
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

if [[ -n $keep ]]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"
# The runs use a copy of the scripts: bash reads a script as it goes, and an
# edit of the checkout during a long run would change the running script.
mkdir -p scripts tools
cp "$root/scripts/shard.sh" "$root/scripts/ensure_packages.sh" scripts/
# and of the companions it starts
cp -r "$root/tools/shards" "$root/tools/reports.py" tools/
shard_script=$work/scripts/shard.sh
mkdir -p queries
cp "$root"/bench/data/queries/* queries/

since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# measure LABEL COMMAND...: prints "LABEL<TAB>wall s<TAB>peak MB".
measure() {
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null
  awk -v l="$label" '{ printf "%s\t%.2f\t%.1f\n", l, $1, $2 / 1024 }' time.out
}

. "$root/bench/replicate.sh"
graphs_in=$(grep -c '^#' "$molecules")

IFS=, read -r -a repeat_list <<<"$repeats"
IFS=, read -r -a shard_list <<<"$shards"

echo "Tessera scale and shards, $(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo
echo "One machine: build (-bb), find (-fb, every match) and find -s (40 queries), one process each"
printf 'graphs\tdataset MB\tbuild s\tbuild peak MB\tdatabase.data MB\tfind s\tfind peak MB\tfind -s s\tfind -s peak MB\n'
last=""
for r in "${repeat_list[@]}"; do
  data=molecules_x$r.txt
  replicate "$r" "$data" >/dev/null
  rm -rf one && mkdir -p one/res
  (
    cd one
    b=$(measure build "$tool" -bb "../$data" res/)
    a=$(measure find "$tool" -fb "../$data" ../queries/ res/)
    f=$(measure find "$tool" -fb -s "../$data" ../queries/ res/)
    db=$(stat -c %s database.data)
    printf '%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' $((r * graphs_in)) "$(mb "$(stat -c %s "../$data")")" \
      "$(cut -f2 <<<"$b")" "$(cut -f3 <<<"$b")" "$(mb "$db")" "$(cut -f2 <<<"$a")" "$(cut -f3 <<<"$a")" \
      "$(cut -f2 <<<"$f")" "$(cut -f3 <<<"$f")"
  )
  [[ $r == "${repeat_list[-1]}" ]] && { cp one/res/details_$data reference_details.txt; last=$data; }
  rm -rf one/database.data
  [[ $r == "${repeat_list[-1]}" ]] || rm -f "$data"
done

# Every tool call of a shard is timed into the shard's working directory.
cat >timed_tool.sh <<EOF
#!/usr/bin/env bash
exec /usr/bin/time -a -o tool_times -f "%e %M" "$tool" "\$@"
EOF
chmod +x timed_tool.sh

echo
echo "Sharded: $((${repeat_list[-1]} * graphs_in)) graphs, GNU parallel on this machine, $jobs shards at once, find -s"
printf 'K\tsplit s\trun wall s\tslowest shard s\tshard peak MB (build / find)\tmerge s\tcounts\n'
for k in "${shard_list[@]}"; do
  rm -rf "split$k" "run$k"
  start=$(date +%s.%N)
  bash "$shard_script" split "$last" "$k" "split$k" >/dev/null
  split_s=$(since "$start")
  start=$(date +%s.%N)
  summary=$(bash "$shard_script" run "split$k/manifest.tsv" queries "run$k" --jobs "$jobs" \
    --tool "$work/timed_tool.sh" -- -s)
  wall=$(since "$start")
  slowest=$(sed -n 's/.*slowest shard [0-9]* (\([0-9.]*\) s).*/\1/p' <<<"$summary")
  peaks=$(cat "run$k"/shard_*/tool_times | awk 'NR % 2 == 1 { if ($2 > b) b = $2 } NR % 2 == 0 { if ($2 > f) f = $2 }
    END { printf "%.1f / %.1f", b / 1024, f / 1024 }')
  start=$(date +%s.%N)
  bash "$shard_script" merge "split$k/manifest.tsv" "run$k" >/dev/null
  merge_s=$(since "$start")
  if cmp -s <(cut -d, -f1,4,5,6,8 reference_details.txt) <(cut -d, -f1,4,5,6,8 "run$k/details_$last"); then
    same="equal"
  else
    same="DIFFER"
  fi
  printf '%d\t%.1f\t%.1f\t%s\t%s\t%.2f\t%s\n' "$k" "$split_s" "$wall" "$slowest" "$peaks" "$merge_s" "$same"
  rm -rf "split$k"
done

# The answers grow with the matching graphs, so their merge is the one part
# of the merge that grows with the dataset.
k=${shard_list[-1]}
bash "$shard_script" split "$last" "$k" "split$k" >/dev/null
bash "$shard_script" run "split$k/manifest.tsv" queries "runa$k" --jobs "$jobs" --tool "$tool" -- -s --answers >/dev/null
start=$(date +%s.%N)
bash "$shard_script" merge "split$k/manifest.tsv" "runa$k" >/dev/null
merge_s=$(since "$start")
echo
echo "Merge with --answers at K = $k (find -s --answers)"
printf 'answers rows	answers MB	merge s	answers rows per s
'
rows=$(($(wc -l <"runa$k/answers_$last") - 1))
printf '%d	%s	%s	%.0f
' "$rows" "$(mb "$(stat -c %s "runa$k/answers_$last")")" "$merge_s" \
  "$(awk -v r="$rows" -v s="$merge_s" 'BEGIN { print (s > 0 ? r / s : 0) }')"
rm -rf "split$k" "runa$k"
