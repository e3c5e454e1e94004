# Sourced by the benchmark scripts, after they have set `build` (an optimised
# build directory): the measure tool, a work directory, and the timing of a
# command.

measure=$(realpath "$build/bench/measure")

# bench_workdir NAME: makes a fresh directory named after NAME under
# ${TMPDIR:-/tmp} as `work`, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# measured COMMAND [ARG...]: runs the command under measure, its standard
# output thrown away, and prints "SECONDS KIB" (its wall time and peak
# memory). What the command writes on its standard error is left out.
measured() {
  { "$measure" "$@" >/dev/null; } 2>&1 | tail -n 1
}

# fastest: of the "SECONDS KIB" lines on the standard input (one a run),
# prints the fastest.
fastest() {
  sort -n | head -n 1
}
