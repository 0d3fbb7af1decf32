#!/usr/bin/env bash
# A census of sweep shapes, each run as a whole process: this build's ostrel
# (cache), a reference build's ostrel (ref) and this build's ostrel_noreuse
# (noreuse, the same program with the sweeps' reuse switched off), each
# pinned to one CPU and run in turn, run by run (cache, ref, noreuse, cache,
# ...), so that drift on the machine hits all three alike.
#
#   bash bench/sweep-census.sh [-n RUNS] [-f SIZES] [-t MODES] [-b BLOCKS]
#                              [-k SHAPES] [-c SCALE] [-p CPU] REF_OSTREL
#
# For every database size, huge-page mode, block and shape it prints a line
# of the combinations swept and, for each program, the least CPU time (user
# plus system, s) of RUNS runs (default 3) after one warm-up run that is not
# counted, the largest peak resident memory (MB) and the fewest page faults
# (minor plus major) of those runs; then this build's CPU over the smaller of
# the other two's, and the flags: OUTPUT DIFFERS where the programs' standard
# output, ostrel.sum or any other file a run leaves differs (between the
# programs or between runs of one), PEAK where this build's peak exceeds the
# larger of 1.5 times noreuse's and noreuse's plus 64 MB, EXIT where a run
# ends with an exit code other than 0.  At the end: the worst ratio, with its
# line, and the count of each flag.  Progress goes to standard error.
#
#   -f SIZES   funds of the databases make_bench_db writes (funds over 10,080
#              market days and the money-market fund MMKT; the family BENCH
#              of all funds): "20 200 2000 5000" by default
#   -t MODES   transparent huge pages "on" (as the system gives them) and
#              "off" (prctl(PR_SET_THP_DISABLE) in the child, measure_run -T)
#   -b BLOCKS  corv slope combine expr (the family trades), eval period (the
#              studies [CorvFamilyEval], [CorvFamilyPeriod]), corvrank
#              sloperank combinerank (the rank reports); all by default
#   -k SHAPES  trading outside inside between posout; all by default
#   -c SCALE   multiplies the values of each long level from 2000 members
#              on (5 from 2000, 4 from 5000; at least 2), so that the
#              combinations grow with its square; Positions, the outer level
#              of three, takes 2 there; trading below 5000 members stays at
#              10 x 10
#   -p CPU     the CPU every run is pinned to (default: the last one allowed)
#
# Lists take spaces or commas ("-b slope,eval").  The shapes, with the
# combinations at 20 and 200 members (the first Iterate setting written is
# the outermost level):
#   trading  Positions outside HoldMinDays (10 x 10), settings no ranking reads
#   outside  the second CorvFilter outside HoldMinDays (10 x 10)
#   inside   HoldMinDays outside the second CorvFilter (10 x 10)
#   between  Positions, the second CorvFilter, HoldMinDays (3 x 10 x 10)
#   posout   Positions, HoldMinDays, the second CorvFilter (3 x 10 x 10)
# In the studies BuyMinRank stands for Positions, and in [CorvFamilyPeriod]
# LookbackDays for HoldMinDays.  The rank reports read neither Positions nor
# HoldMinDays, so their trading shape ranks every combination alike.
# [ExprFamilyTrade] ranks a family an [Expression] block saves
# (Roc(BENCH, 60)) and reads no indicator setting: StartDate, a week apart
# from 03/02/84, stands for the second CorvFilter there.
#
# Every run starts from a fresh copy of the database in a scratch folder,
# with a fresh working folder; the scripts are written there too.  BUILD_DIR
# (default build-bench) is the Release build with the benchmarks.  The full
# census takes hours.  It is a measurement, never run as a test.
set -eu
start_dir=$PWD
cd "$(dirname "$0")/.."
root=$PWD

# The usage: the comment at the top.
usage() { awk 'NR > 1 && !/^#/ { exit } NR > 1' "$0" >&2; exit 2; }

runs=3
sizes="20 200 2000 5000"
modes="on off"
blocks="corv slope combine expr eval period corvrank sloperank combinerank"
shapes="trading outside inside between posout"
scale=1
# The last CPU this process may run on.
cpu=$(awk '/^Cpus_allowed_list/ { n = split($2, a, /[,-]/); print a[n] }' /proc/self/status)
while getopts "n:f:t:b:k:c:p:" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    f) sizes=${OPTARG//,/ } ;;
    t) modes=${OPTARG//,/ } ;;
    b) blocks=${OPTARG//,/ } ;;
    k) shapes=${OPTARG//,/ } ;;
    c) scale=$OPTARG ;;
    p) cpu=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || usage
ref=$1
case $ref in /*) ;; *) ref=$start_dir/$ref ;; esac
[ -x "$ref" ] || { echo "sweep-census: $ref is not a program" >&2; exit 2; }
[ "$runs" -ge 1 ] 2>/dev/null || { echo "sweep-census: RUNS must be 1 or more" >&2; exit 2; }
for m in $modes; do
  case $m in on | off) ;; *) echo "sweep-census: no huge-page mode $m (on, off)" >&2; exit 2 ;; esac
done
for b in $blocks; do
  case " corv slope combine expr eval period corvrank sloperank combinerank " in
    *" $b "*) ;; *) echo "sweep-census: no block $b" >&2; usage ;;
  esac
done
for k in $shapes; do
  case " trading outside inside between posout " in
    *" $k "*) ;; *) echo "sweep-census: no shape $k" >&2; usage ;;
  esac
done
for f in $sizes; do
  [ "$f" -ge 1 ] 2>/dev/null || { echo "sweep-census: no size $f" >&2; exit 2; }
done
awk -v c="$scale" 'BEGIN { exit !(c > 0) }' || { echo "sweep-census: SCALE must be above 0" >&2; exit 2; }
taskset -c "$cpu" true || { echo "sweep-census: cannot pin to CPU $cpu" >&2; exit 2; }

build=${BUILD_DIR:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
echo "sweep-census: building $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSTREL_BENCH=ON >/dev/null
cmake --build "$build" --target ostrel ostrel_noreuse make_bench_db measure_run \
  -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
measure=$build/bench/measure_run
programs=("$build/ostrel" "$ref" "$build/tests/ostrel_noreuse")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

# The block's script for a shape at a database size, written to FILE; sets
# combos to the number of combinations it sweeps.
write_script() {
  local block=$1 shape=$2 funds=$3 file=$4
  # long: the values of each long level; outer: of Positions in the
  # three-level shapes.
  local long=10 outer=3
  if [ "$funds" -ge 2000 ]; then
    local base=4
    [ "$funds" -lt 5000 ] && base=5
    long=$(awk -v b=$base -v c="$scale" 'BEGIN { n = int(b * c + 0.5); print n < 2 ? 2 : n }')
    outer=2
    if [ "$shape" = trading ] && [ "$funds" -lt 5000 ]; then long=10; fi
  fi
  # What stands for Positions, for HoldMinDays and for the indicator setting
  # (the second CorvFilter), each as a fixed line and as a swept one.
  local pos_fixed="Positions = 3" pos_swept="Positions = Iterate(1 .. @)"
  local hold_fixed="HoldMinDays = 20" hold_swept="HoldMinDays = Iterate(10 .. @, 10)"
  local ind_fixed="CorvFilter = 10, 20" ind_swept="CorvFilter = 10, Iterate(11 .. @)"
  local head=() fixed=()
  case $block in
    corv) head=("[CorvFamilyTrade]" "Family = BENCH" "MMarket = MMKT") ;;
    slope) head=("[SlopeFamilyTrade]" "Family = BENCH" "MMarket = MMKT"
                 "SlopeRankType = DeltaValueEMA" "SlopeFilter = 40") ;;
    combine) head=("[CombineFamilyTrade]" "Family = BENCH" "MMarket = MMKT"
                   "SlopeRankType = DeltaValueEMA" "SlopeFilter = 40" "Combine = 1, 1") ;;
    expr) head=("[Expression]" "MYFAM = Roc(BENCH, 60)" "Save(MYFAM)" "[ExprFamilyTrade]"
                "Family = MYFAM" "MMarket = MMKT")
          ind_fixed="StartDate = 03/02/84" ind_swept="StartDate = Iterate(03/02/84 .. @, 5)" ;;
    eval) head=("[CorvFamilyEval]" "Family = BENCH" "QdlFile = EVALQ")
          pos_fixed="BuyMinRank = 5" pos_swept="BuyMinRank = Iterate(1 .. @)" ;;
    period) head=("[CorvFamilyPeriod]" "Family = BENCH" "QdlFile = PERQ")
            pos_fixed="BuyMinRank = 5" pos_swept="BuyMinRank = Iterate(1 .. @)"
            hold_fixed="LookbackDays = 40" hold_swept="LookbackDays = Iterate(10 .. @, 10)" ;;
    corvrank) head=("[CorvRank]" "Family = BENCH") ;;
    sloperank) head=("[SlopeRank]" "Family = BENCH" "SlopeRankType = DeltaValueEMA" "SlopeFilter = 40") ;;
    combinerank) head=("[CombineRank]" "Family = BENCH" "SlopeRankType = DeltaValueEMA"
                       "SlopeFilter = 40" "Combine = 1, 1") ;;
  esac
  case $block in
    corv | slope | combine | expr) fixed=("BuyMinRank = 5" "HoldMaxRank = 10" "HistoryDays = 0") ;;
    eval | period) fixed=("HoldMaxRank = 10" "HistoryDays = 0") ;;
  esac
  case $block in
    expr | corvrank | sloperank | combinerank) ;;
    *) fixed+=("StartDate = 03/02/84") ;;
  esac
  # The swept levels, outermost first.
  local levels=()
  case $shape in
    trading) levels=(pos:$long hold:$long) ;;
    outside) levels=(ind:$long hold:$long) ;;
    inside) levels=(hold:$long ind:$long) ;;
    between) levels=(pos:$outer ind:$long hold:$long) ;;
    posout) levels=(pos:$outer hold:$long ind:$long) ;;
  esac
  local pos=$pos_fixed hold=$hold_fixed ind=$ind_fixed swept=() level what n last line
  combos=1
  for level in "${levels[@]}"; do
    what=${level%:*} n=${level#*:}
    combos=$((combos * n))
    case $what in
      pos) swept+=("${pos_swept/@/$n}") pos= ;;
      hold) swept+=("${hold_swept/@/$((10 * n))}") hold= ;;
      ind)
        if [ "$block" = expr ]; then
          last=$(date -d "1984-03-02 $((7 * (n - 1))) days" +%m/%d/%y)
        else
          last=$((10 + n))
        fi
        swept+=("${ind_swept/@/$last}") ind= ;;
    esac
  done
  # The rank reports read no Positions or HoldMinDays: they stand only where swept.
  case $block in *rank) pos= hold= ;; esac
  {
    echo "; $block $shape on $funds members: $combos combinations"
    printf '%s\n' "${head[@]}" "${fixed[@]}"
    for line in "$ind" "$pos" "$hold"; do [ -n "$line" ] && echo "$line"; done
    printf '%s\n' "${swept[@]}"
  } >"$file"
}

# One run of program c (an index into programs) on the current database and
# script, in a fresh copy of the drive; appends its figures to times.c and
# its output's checksums to sums.c, its exit code to codes.c.
run_one() {
  local c=$1 flag=$2 record=$3 rc=0
  rm -rf "$scratch/run"
  mkdir -p "$scratch/run/work"
  cp -r "$drive" "$scratch/run/drive"
  cd "$scratch/run/work"
  OSTREL_DRIVE="$scratch/run/drive" taskset -c "$cpu" "$measure" $flag "$scratch/figures" \
    "${programs[$c]}" "$script" >"$scratch/run/stdout" 2>/dev/null || rc=$?
  cd "$scratch"
  if [ "$record" = yes ]; then
    tail -n 1 "$scratch/figures" >>"$scratch/times.$c"
  fi
  echo "$rc" >>"$scratch/codes.$c"
  # Standard output, then every file the run left but the price table.
  (cd "$scratch/run" && find work drive -type f ! -path drive/qm/qmf61.dat | LC_ALL=C sort |
    xargs -d '\n' md5sum stdout | md5sum) >>"$scratch/sums.$c"
}

# The least CPU (s), the largest peak (MB) and the fewest faults of a times
# file (lines of wall us, peak KB, CPU us, faults).
figures() {
  awk 'NR == 1 || $3 < cpu { cpu = $3 } $2 > peak { peak = $2 } NR == 1 || $4 < faults { faults = $4 }
       END { printf "%.3f %.1f %d\n", cpu / 1e6, peak / 1024, faults }' "$1"
}

echo "Sweep census: $runs runs of each after one warm-up, pinned to CPU $cpu, alternating run by run"
echo "  cache:   ${programs[0]}"
echo "  ref:     ${programs[1]}"
echo "  noreuse: ${programs[2]}"
echo "  huge pages on: as the system gives them ($(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)); off: PR_SET_THP_DISABLE"
echo "  CPU: user + system s, least of the runs; peak: largest resident MB; faults: fewest minor + major"
echo "  ratio: cache CPU / min(ref CPU, noreuse CPU)"
echo
fmt="%7s %3s %-11s %-7s %6s  %8s %7s %7s  %8s %7s %7s  %8s %7s %7s  %6s  %s\n"
printf "$fmt" "" "" "" "" "" "cache" "" "" "ref" "" "" "noreuse" "" "" "" ""
printf "$fmt" members thp block shape combs "CPU s" "peak MB" faults "CPU s" "peak MB" faults \
  "CPU s" "peak MB" faults ratio flags

total=0
for f in $sizes; do for m in $modes; do for b in $blocks; do for k in $shapes; do
  total=$((total + 1))
done; done; done; done
count=0 worst= worst_line= differs=0 peaks=0 exits=0
started=$SECONDS
for funds in $sizes; do
  echo "sweep-census: writing the database of $funds funds" >&2
  drive=$scratch/drive.$funds
  "$build/bench/make_bench_db" "$drive" "$funds"
  for mode in $modes; do
    flag=
    [ "$mode" = off ] && flag=-T
    for block in $blocks; do
      for shape in $shapes; do
        count=$((count + 1))
        script=$scratch/$block-$shape-$funds.ost
        write_script "$block" "$shape" "$funds" "$script"
        echo "sweep-census: [$count/$total, $((SECONDS - started)) s] $funds members, thp $mode, $block $shape, $combos combinations" >&2
        for c in 0 1 2; do : >"$scratch/times.$c"; : >"$scratch/sums.$c"; : >"$scratch/codes.$c"; done
        for c in 0 1 2; do run_one $c "$flag" no; done
        for ((r = 1; r <= runs; ++r)); do
          for c in 0 1 2; do run_one $c "$flag" yes; done
        done
        read -r cpu0 peak0 faults0 < <(figures "$scratch/times.0")
        read -r cpu1 peak1 faults1 < <(figures "$scratch/times.1")
        read -r cpu2 peak2 faults2 < <(figures "$scratch/times.2")
        ratio=$(awk -v a="$cpu0" -v b="$cpu1" -v c="$cpu2" 'BEGIN { m = b < c ? b : c; printf "%.2f", (m > 0 ? a / m : 0) }')
        flags=
        if [ "$(cat "$scratch"/sums.* | sort -u | wc -l)" -ne 1 ]; then
          flags="OUTPUT DIFFERS"
          differs=$((differs + 1))
        fi
        if awk -v a="$peak0" -v n="$peak2" 'BEGIN { l = 1.5 * n; if (n + 64 > l) l = n + 64; exit !(a > l) }'; then
          flags="${flags:+$flags, }PEAK"
          peaks=$((peaks + 1))
        fi
        if [ -n "$(cat "$scratch"/codes.* | grep -v '^0$' || true)" ]; then
          flags="${flags:+$flags, }EXIT $(cat "$scratch"/codes.* | grep -v '^0$' | sort -u | tr '\n' ' ' | sed 's/ $//')"
          exits=$((exits + 1))
        fi
        line=$(printf "$fmt" "$funds" "$mode" "$block" "$shape" "$combos" "$cpu0" "$peak0" "$faults0" \
          "$cpu1" "$peak1" "$faults1" "$cpu2" "$peak2" "$faults2" "$ratio" "$flags")
        echo "$line"
        if [ -z "$worst" ] || awk -v a="$ratio" -v b="$worst" 'BEGIN { exit !(a > b) }'; then
          worst=$ratio
          worst_line="$funds members, thp $mode, $block $shape ($combos combinations)"
        fi
      done
    done
  done
  rm -rf "$drive"
done
echo
echo "worst ratio: $worst, $worst_line"
echo "OUTPUT DIFFERS: $differs, PEAK: $peaks, EXIT: $exits (of $total lines)"
echo "sweep-census: done in $((SECONDS - started)) s" >&2
