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

die() {
  echo "shard: $*" >&2
  exit 1
}

usage() {
  sed -n '2,18s/^# \{0,1\}//p' "$script_path" >&2
}

# ------------------------------------------------------------------ python
# The split, the checks of a manifest, the run's list of queries and the
# merge are tools/shards (Python 3, standard library only).
companion() {
  need_command python3 python3
  python3 -B "$root/tools/shards" "$@"
}

# ------------------------------------------------------------------ manifest
# manifest.tsv: "dataset<TAB>name<TAB>graphs<TAB>bytes" first, then the table
# header and one row per shard. Shard files are named relative to the
# manifest, so a manifest and its shards can be copied anywhere together.

manifest_dataset() { awk -F'\t' 'NR == 1 && $1 == "dataset" { print $2 }' "$1"; }

# Rows "shard first_id graphs bytes sha256 file", tab-separated.
manifest_rows() { awk -F'\t' 'NR > 2' "$1"; }

# A manifest against its shards and the split's record of each, before any
# shard runs on it.
check_manifest() { companion check "$1" || exit 1; }

shard_dir_name() { printf 'shard_%03d\n' "$1"; }

# A path as the commands it is handed to read it: one that starts with '-'
# would be taken for their options, so it is given a leading "./".
plain_path() { if [[ $1 == -* ]]; then printf './%s\n' "$1"; else printf '%s\n' "$1"; fi; }

# ------------------------------------------------------------------ split
cmd_split() {
  (($# == 3)) || { usage; exit 1; }
  companion split "$@" || exit 1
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
    # --edge-labels among the find switches is the build's: the database
    # records it, and the find command takes it as it comes.
    local build_switches=() s
    for s in "$@"; do [[ $s == --edge-labels ]] && build_switches=(--edge-labels); done
    echo "shard $shard: $tool -bb ${build_switches[*]}${build_switches[*]:+ }$file results/"
    "$tool" -bb "${build_switches[@]}" "$file" results/ ||
      { echo "shard $shard: the build failed (exit status $?)"; exit 1; }
    echo "shard $shard: $tool -fb $* $file queries/ results/"
    "$tool" -fb "$@" "$file" queries/ results/ || { echo "shard $shard: the find command failed (exit status $?)"; exit 1; }
    rm -rf queries database.data database.data.sum database.data.image "$file"
  ) >"$log" 2>&1 || {
    # One line here: the run names every failed shard with its log's end.
    echo "shard: shard $shard failed, log '$log'" >&2
    exit 1
  }
  date +%s.%N >"$work/finished"
  printf '%s\n%s\t%s\t%s\n' "$*" "$first" "$count" "$sum" >"$work/done"
}

# ------------------------------------------------------------------ merge
cmd_merge() {
  (($# == 2)) || { usage; exit 1; }
  companion merge "$@" || exit 1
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
  companion queries "$queries" "$outdir" || exit 1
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
    # parallel opens its joblog through whatever is at the name: a link
    # planted there goes, not the file it leads to.
    rm -f "$outdir/joblog"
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
  # Slurm opens the jobs' outputs through whatever is at their names.
  rm -f "$outdir/merge.out"
  local s
  for s in "${shards[@]}"; do rm -f "$outdir/slurm_$s.out"; done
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
