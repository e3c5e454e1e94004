# Sourced by the benchmark scripts, after they have set `build` (an optimised
# build directory) and, if they take it, `runs` (3 unless set): the measure
# tool, a work directory, the timing of a command, the best of several runs,
# and the verdict on a target.
#
# A benchmark fails (exit 1) when a program it runs fails or gives a wrong
# result. A missed target is reported ("NOT met"), not failed: CI runs the
# benchmarks small on a loaded machine.

measure=$(realpath "$build/bench/measure")
runs=${runs:-3}
declare -A best_secs=() best_kib=()

# bench_workdir NAME MIB: makes a fresh directory named after NAME as `work`,
# removed when the script ends, and says where it is. It is made in
# BENCH_DIR when that is set; else in /dev/shm when that is a tmpfs with MIB
# MiB free (the room the benchmark's files take), so that the times are the
# programs' own work and not the state of a disk; else in the build
# directory.
bench_workdir() {
  local dir=${BENCH_DIR:-}
  if [[ -z $dir ]]; then
    dir=$build
    if [[ $(stat -f -c %T /dev/shm 2>/dev/null) == tmpfs &&
      $(df -P -m /dev/shm | awk 'NR == 2 { print $4 }') -ge $2 ]]; then
      dir=/dev/shm
    fi
  fi
  work=$(realpath "$(mktemp -d "$dir/$1-XXXXXX")")
  trap 'rm -rf "$work"' EXIT
  echo "working in $work ($(stat -f -c %T "$work"))"
}

# bench_fail MESSAGE...: prints the message on the standard error and ends the
# script with exit code 1 (from a subshell, the subshell; `set -e` ends the
# script then).
bench_fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# measured COMMAND [ARG...]: runs the command under measure, its standard
# output thrown away, and prints "SECONDS KIB" (its wall time and peak
# memory). What the command writes on its standard error is shown only when
# it fails; a command that fails (exit code other than 0, or a signal) ends
# the script.
measured() {
  local status=0
  if [[ -n ${counting_syncs:-} ]]; then  # syncs_of: the command under strace, untimed
    strace -f --seccomp-bpf -qq -o "$work/.strace" -e trace=fsync,fdatasync,syncfs,sync,msync \
      "$@" >/dev/null 2>"$work/.stderr" || status=$?
    echo "0.000 0" >"$work/.measured"
  else
    "$measure" -o "$work/.measured" "$@" >/dev/null 2>"$work/.stderr" || status=$?
  fi
  if ((status != 0)); then
    sed 's/^/  /' "$work/.stderr" >&2
    bench_fail "$* ended with exit code $status"
  fi
  cat "$work/.measured"
}

# syncs_of JOB: runs JOB (see best_of) once more, untimed, with the command
# it measures run under strace in place of measure, and prints the syncs that
# command and its children made ("2 fsync", "200 fsync, 1 syncfs"; "none"):
# on a tmpfs a sync costs nearly nothing, so a time there could hide one
# that was dropped, and the count shows it cannot. Without strace it says
# so. The job checks its result as in a timed run.
syncs_of() {
  if ! command -v strace >/dev/null; then
    echo "not counted (strace is not installed)"
    return
  fi
  local -a words
  read -ra words <<<"$1"
  counting_syncs=yes
  "${words[@]}" >/dev/null
  counting_syncs=
  local counts
  counts=$(grep -oE '^[0-9]+ +(fsync|fdatasync|syncfs|sync|msync)\(' "$work/.strace" |
    awk '{ sub(/\($/, "", $2); n[$2]++ } END { for (c in n) printf "%s%d %s", (k++ ? ", " : ""), n[c], c }')
  echo "${counts:-none}"
}

# measured_on_pty INPUT COMMAND [ARG...]: as measured, with the command's
# standard input the file INPUT and its standard output and error a
# pseudo-terminal of its own (script gives it one). The time and memory are
# the command's own, not script's.
measured_on_pty() {
  local input=$1 line
  shift
  line=$(printf '%q ' "$measure" -o "$work/.on_pty" "$@")
  measured script -qefc "exec $line<$(printf '%q' "$input")" /dev/null >/dev/null
  cat "$work/.on_pty"
}

# best_of JOB...: runs each JOB `runs` times, the jobs taking turns so that a
# busy moment of the machine falls on all of them, and sets best_secs[JOB] to
# the wall time of its fastest run and best_kib[JOB] to the highest peak
# memory of its runs. A JOB is a shell function and its arguments, in one
# word split at blanks; it makes its input afresh, calls measured (or
# measured_on_pty) once, writes nothing else on its standard output, checks
# what the command did and calls bench_fail when it is wrong. It runs in this
# shell, so it changes directory only in a subshell.
best_of() {
  local -a jobs=("$@") words
  local i r
  for i in "${!jobs[@]}"; do : >"$work/.times.$i"; done
  for ((r = 0; r < runs; r++)); do
    for i in "${!jobs[@]}"; do
      read -ra words <<<"${jobs[i]}"
      "${words[@]}" >>"$work/.times.$i"
    done
  done
  for i in "${!jobs[@]}"; do
    if [[ $(grep -cE '^[0-9]+\.[0-9]+ [0-9]+$' "$work/.times.$i") -ne $runs ||
      $(wc -l <"$work/.times.$i") -ne $runs ]]; then
      bench_fail "${jobs[i]}: not one measured run a turn: $(head -c 300 "$work/.times.$i")"
    fi
    best_secs[${jobs[i]}]=$(sort -n "$work/.times.$i" | head -n 1 | cut -d' ' -f1)
    best_kib[${jobs[i]}]=$(sort -n -k2 "$work/.times.$i" | tail -n 1 | cut -d' ' -f2)
  done
}

# once JOB...: best_of with one run of each JOB (for memory, which does not
# vary from run to run).
once() {
  local runs=1
  best_of "$@"
}

# less SECONDS FIXED: SECONDS less the fixed cost FIXED (a run on a tiny
# input measured beside it), at least 0.001 s so that a ratio stays defined.
less() {
  awk -v t="$1" -v f="$2" 'BEGIN { d = t - f; printf "%.3f", (d < 0.001 ? 0.001 : d) }'
}

# ratio A B: A / B with two decimals; B counts as at least 0.001 (a time too
# short for measure to show).
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / (b < 0.001 ? 0.001 : b) }'
}

# target VALUE LIMIT [UNIT]: prints "target <= LIMIT UNIT: holds", or
# "...: NOT met" when VALUE is above LIMIT (UNIT is "x" unless given).
target() {
  local unit=${3:-x} verdict="NOT met"
  if awk -v v="$1" -v l="$2" 'BEGIN { exit !(v + 0 <= l + 0) }'; then verdict=holds; fi
  echo "target <= $2 $unit: $verdict"
}
