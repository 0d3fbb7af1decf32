#!/usr/bin/env bash
# Times the whole program as a user starts it: a script that does nothing (the
# floor: start-up and opening of the database), one [CorvFamilyTrade] and a
# 100-combination sweep of it, on the benchmark database of FUNDS funds over
# 10,080 market days, reports to /dev/null.  Each script runs RUNS times after
# one warm-up run; the median, the fastest and the slowest wall times are
# printed with each median's ratio to the floor's.
#
#   bash bench/whole-process.sh [-n RUNS] [-f FUNDS] [-s SCRIPTS] [COMMAND ...]
#
# Every COMMAND (one string, split into words: "env X=1 /path/ostrel") is timed
# in turn, run by run, so that two builds compare in the same session; the
# default is the Release build's ostrel.  SCRIPTS is a list of script names
# from bench/scripts without ".ost" (default "nothing family-trade
# family-trade-sweep").  BUILD_DIR (default build-bench) is the Release build
# with the benchmarks.  It is a measurement, never run as a test.
set -eu
cd "$(dirname "$0")/.."
root=$PWD

runs=9
funds=200
scripts="nothing family-trade family-trade-sweep"
while getopts "n:f:s:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    f) funds=$OPTARG ;;
    s) scripts=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON >/dev/null
cmake --build "$build" --target ostrel make_bench_db -j"$(nproc)" >/dev/null

commands=()
for c in "$@"; do
  # A program named by a path from the project folder runs from anywhere.
  set -- $c
  [ -x "$1" ] && [ "${1#/}" = "$1" ] && [ "${1#*/}" != "$1" ] && c="$root/$c"
  commands+=("$c")
done
[ ${#commands[@]} -gt 0 ] || commands=("$build/ostrel")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench/make_bench_db" "$scratch/drive" "$funds"
mkdir "$scratch/work"
cd "$scratch/work"
export OSTREL_DRIVE="$scratch/drive"

# Wall microseconds of one run, from the shell's own clock (no process of
# its own is started to read it).
time_run() {
  local start end
  start=${EPOCHREALTIME/./}
  $1 "$2" >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/./}
  echo $((end - start))
}

# The median, fastest and slowest of the numbers on standard input, in ms.
summary() {
  sort -n | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f\n", m / 1000, v[1] / 1000, v[NR] / 1000 }'
}

echo "$funds funds x 10,080 days, $runs runs each after one warm-up, wall ms"
printf "%-20s %10s %10s %10s %8s  %s\n" script median fastest slowest "x floor" command
for c in "${!commands[@]}"; do floor[$c]=; done
for name in $scripts; do
  file="$root/bench/scripts/$name.ost"
  for c in "${!commands[@]}"; do
    if ! ${commands[$c]} "$file" >/dev/null 2>&1; then
      echo "${commands[$c]} $file fails" >&2
      exit 1
    fi
    : >"$scratch/times.$c"
  done
  for ((r = 0; r < runs; ++r)); do
    for c in "${!commands[@]}"; do time_run "${commands[$c]}" "$file" >>"$scratch/times.$c"; done
  done
  for c in "${!commands[@]}"; do
    read -r median fastest slowest < <(summary <"$scratch/times.$c")
    [ "$name" = nothing ] && floor[$c]=$median
    ratio=-
    [ -n "${floor[$c]}" ] && ratio=$(awk -v a="$median" -v b="${floor[$c]}" 'BEGIN { printf "%.1f", a / b }')
    printf "%-20s %10s %10s %10s %8s  %s\n" "$name" "$median" "$fastest" "$slowest" "$ratio" "${commands[$c]}"
  done
done
