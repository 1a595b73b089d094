#!/usr/bin/env bash
# What the load image buys a one-shot find: the bundled molecules repeated
# to about 40k and 640k graphs, built once (with the image), then a find
# with an empty queries directory (the load alone) and a find of one query,
# each with the image and with the image moved aside, in one run so that
# the ratios compare like with like. Prints wall time and peak resident
# memory of every run (/usr/bin/time), the ratios, and checks that the
# details of a find -s of every query are the same both ways (times aside).
#
# Usage: bench/image_load.sh [--tool PATH] [--repeats R1,R2,...] [-j N] [--keep DIR]
#   --tool     the tool (default: the Release build in build-bench/, made here)
#   --repeats  how many times the molecules are repeated (default 52,826:
#              40,300 and 640,150 graphs)
#   -j N       the finds' worker threads (default 1)
#   --keep     work in DIR and leave it (default: a temporary directory)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
tool="" repeats="52,826" threads=1 keep=""
die() {
  echo "image_load: $*" >&2
  exit 1
}
while (($#)); do
  case $1 in
    --tool) tool=${2:?}; shift 2 ;;
    --repeats) repeats=${2:?}; shift 2 ;;
    -j) threads=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    -h | --help) sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) die "unknown option '$1'" ;;
  esac
done

. "$root/scripts/ensure_packages.sh"
ensure_packages image_load time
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
mkdir -p queries none one res
cp "$root"/bench/data/queries/* queries/
first_query=$(ls queries | head -1)
cp "queries/$first_query" one/

# measure COMMAND...: prints "wall s<TAB>peak MB".
measure() {
  /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null
  awk '{ printf "%.3f\t%.1f\n", $1, $2 / 1024 }' time.out
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
masked() { sed -E 's/[0-9]+\.[0-9]{3,9}/T/g' "$1"; }

. "$root/bench/replicate.sh"
graphs_in=$(grep -c '^#' "$molecules")
IFS=, read -r -a repeat_list <<<"$repeats"

echo "Tessera load image, $(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown), $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), -j$threads"
echo
printf 'graphs\tdatabase MB\timage MB\tbuild s\tload s (image / none)\tratio\tload peak MB (image / none)\tratio\tone query s (image / none)\tsame details\n'
for r in "${repeat_list[@]}"; do
  data=molecules_x$r.txt
  replicate "$r" "$data" >/dev/null
  b=$(measure "$tool" -bb -j"$threads" "$data" res/)
  load_with=$(measure "$tool" -fb -s -j"$threads" "$data" none/ res/)
  one_with=$(measure "$tool" -fb -s -j"$threads" "$data" one/ res/)
  "$tool" -fb -s -j"$threads" "$data" queries/ res/ >/dev/null
  masked "res/details_$data" >details_with.txt
  mv database.data.image image.aside
  load_without=$(measure "$tool" -fb -s -j"$threads" "$data" none/ res/)
  one_without=$(measure "$tool" -fb -s -j"$threads" "$data" one/ res/)
  "$tool" -fb -s -j"$threads" "$data" queries/ res/ >/dev/null
  masked "res/details_$data" >details_without.txt
  mv image.aside database.data.image
  same=no
  cmp -s details_with.txt details_without.txt && same=yes
  printf '%d\t%.1f\t%.1f\t%s\t%s / %s\t%s\t%s / %s\t%s\t%s / %s\t%s\n' $((r * graphs_in)) \
    "$(awk -v b="$(stat -c %s database.data)" 'BEGIN { print b / 1048576 }')" \
    "$(awk -v b="$(stat -c %s database.data.image)" 'BEGIN { print b / 1048576 }')" \
    "$(cut -f1 <<<"$b")" "$(cut -f1 <<<"$load_with")" "$(cut -f1 <<<"$load_without")" \
    "$(ratio "$(cut -f1 <<<"$load_with")" "$(cut -f1 <<<"$load_without")")" \
    "$(cut -f2 <<<"$load_with")" "$(cut -f2 <<<"$load_without")" \
    "$(ratio "$(cut -f2 <<<"$load_with")" "$(cut -f2 <<<"$load_without")")" \
    "$(cut -f1 <<<"$one_with")" "$(cut -f1 <<<"$one_without")" "$same"
  rm -f "$data" database.data database.data.sum database.data.image
done
