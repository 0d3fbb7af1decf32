#!/usr/bin/env bash
# Times the whole program as a user starts it: a script that does nothing (the
# floor: start-up and opening of the database), one [CorvFamilyTrade] and two
# 100-combination sweeps of it, on the benchmark database of FUNDS funds over
# 10,080 market days (family-trade-sweep: trading settings alone;
# family-trade-filter-outside-sweep: an indicator setting outside a trading
# one, each length of the second CorvFilter read by the ten HoldMinDays after
# it); and a 600-combination sweep of the sample database's sector family
# whose outer setting reads every inner one again (sample-selects-sweep: a
# script whose name begins with "sample-" runs on the bundled sample database
# that make_sample_db writes).  Reports go to /dev/null.  Each script runs
# RUNS times after one warm-up run; the median, the fastest and the slowest
# wall times are printed with each median's ratio to the floor's (on the
# benchmark database only) and the largest peak resident memory of the runs,
# as the system counts it for the process (measure_run times each run and
# reads it).
#
#   bash bench/whole-process.sh [-n RUNS] [-f FUNDS] [-s SCRIPTS] [COMMAND ...]
#
# Every COMMAND (one string, split into words: "env X=1 /path/ostrel") is timed
# in turn, run by run, so that two builds compare in the same session; the
# default is the Release build's ostrel and ostrel_noreuse, the same program
# with the sweeps' reuse switched off.  SCRIPTS is a list of script names from
# bench/scripts without ".ost" (default "nothing family-trade
# family-trade-sweep family-trade-filter-outside-sweep sample-selects-sweep").
# BUILD_DIR (default build-bench) is the Release build with the benchmarks.
# It is a measurement, never run as a test.
set -eu
cd "$(dirname "$0")/.."
root=$PWD

runs=9
funds=200
scripts="nothing family-trade family-trade-sweep family-trade-filter-outside-sweep sample-selects-sweep"
while getopts "n:f:s:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    f) funds=$OPTARG ;;
    s) scripts=$OPTARG ;;
    *) sed -n '2,27p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build=${BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON >/dev/null
cmake --build "$build" --target ostrel ostrel_noreuse make_bench_db make_sample_db measure_run \
  -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null

commands=()
for c in "$@"; do
  # A program named by a path from the project folder runs from anywhere.
  set -- $c
  [ -x "$1" ] && [ "${1#/}" = "$1" ] && [ "${1#*/}" != "$1" ] && c="$root/$c"
  commands+=("$c")
done
[ ${#commands[@]} -gt 0 ] || commands=("$build/ostrel" "$build/tests/ostrel_noreuse")
measure=$build/bench/measure_run

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$build/bench/make_bench_db" "$scratch/drive" "$funds"
case " $scripts " in
  *" sample-"*) "$build/examples/make_sample_db" "$scratch/sample" >/dev/null ;;
esac
mkdir "$scratch/work"
cd "$scratch/work"

# The median, fastest and slowest of the wall times (microseconds, first
# field of each line on standard input) in ms, and the largest peak memory
# (KB, second field) in MB.
summary() {
  sort -n | awk '{ v[NR] = $1; if ($2 > peak) peak = $2 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.1f %.1f %.1f %.1f\n", m / 1000, v[1] / 1000, v[NR] / 1000, peak / 1024 }'
}

echo "$funds funds x 10,080 days (sample-*: the sample database), $runs runs each after one warm-up, wall ms"
# The script column is as wide as the longest name.
width=20
for name in $scripts; do if [ ${#name} -gt $width ]; then width=${#name}; fi; done
printf "%-${width}s %10s %10s %10s %8s %9s  %s\n" script median fastest slowest "x floor" "peak MB" command
for c in "${!commands[@]}"; do floor[$c]=; done
for name in $scripts; do
  file="$root/bench/scripts/$name.ost"
  case $name in
    sample-*) export OSTREL_DRIVE="$scratch/sample" ;;
    *) export OSTREL_DRIVE="$scratch/drive" ;;
  esac
  for c in "${!commands[@]}"; do
    if ! ${commands[$c]} "$file" >/dev/null 2>&1; then
      echo "${commands[$c]} $file fails" >&2
      exit 1
    fi
    : >"$scratch/times.$c"
  done
  for ((r = 0; r < runs; ++r)); do
    for c in "${!commands[@]}"; do
      "$measure" "$scratch/times.$c" ${commands[$c]} "$file" >/dev/null 2>&1 || true
    done
  done
  for c in "${!commands[@]}"; do
    read -r median fastest slowest peak < <(summary <"$scratch/times.$c")
    [ "$name" = nothing ] && floor[$c]=$median
    ratio=-
    case $name in
      sample-*) ;;
      *) [ -n "${floor[$c]}" ] && ratio=$(awk -v a="$median" -v b="${floor[$c]}" 'BEGIN { printf "%.1f", a / b }') ;;
    esac
    printf "%-${width}s %10s %10s %10s %8s %9s  %s\n" "$name" "$median" "$fastest" "$slowest" "$ratio" "$peak" "${commands[$c]}"
  done
done
