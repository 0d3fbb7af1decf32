#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (and the address and undefined-
# behaviour checkers) and fuzzes each for a few seconds, starting from a copy
# of its kept corpus (corpus/NAME).  Fails when a target crashes, hangs, leaks
# or a checker reports; the log's end and what the target found are printed,
# and the run's folder is kept.
#
#   BUILD_DIR     the fuzz build (default build-fuzz)
#   FUZZ_SECONDS  seconds of fuzzing per target (default 10)
#   FUZZ_SEED     the fuzzer's seed (default 1, so that a run repeats what
#                 the last one tried first; 0 draws one)
#   FUZZ_TARGETS  the targets to run, by name (default every folder of corpus/)
#
# The targets work in scratch drives and change the working folder, so every
# path given them is absolute, and all they write goes into one temporary
# folder, removed when every target passed.
set -eu
cd "$(dirname "$0")/../.."
src=$PWD
bash .ci/install-deps fuzz

build=$(realpath -m "${BUILD_DIR:-build-fuzz}")
seconds=${FUZZ_SECONDS:-10}
seed=${FUZZ_SEED:-1}
CXX=clang++ cmake -S . -B "$build" -DOSTREL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
else
  targets=()
  for dir in "$src"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
  cmake --build "$build" -j"$(nproc)" --target fuzzers
fi

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzz-run.XXXXXX")
keep=0
trap '[ "$keep" = 1 ] || rm -rf "$run_dir"' EXIT
failed=()
for name in "${targets[@]}"; do
  dir=$run_dir/$name
  mkdir -p "$dir/corpus" "$dir/tmp"
  cp -R "$src/tests/fuzz/corpus/$name/." "$dir/corpus/"
  # An interrupt ends the target by the signal itself (not libFuzzer's exit
  # code), so that it ends this script as well.  An input counts as a hang
  # after five minutes, which no load reaches: the inputs take well under a
  # second.
  args=(-max_total_time="$seconds" -seed="$seed" -timeout=300 -artifact_prefix="$dir/found-" -print_final_stats=1
        -handle_int=0 -handle_term=0)
  [ -f "$src/tests/fuzz/$name.dict" ] && args+=(-dict="$src/tests/fuzz/$name.dict")
  kept=$(find "$dir/corpus" -type f | wc -l)
  start=$SECONDS
  # A bound on the whole run besides libFuzzer's own, should it stop keeping
  # time (in the foreground, so that an interrupt reaches the target); it
  # leaves room for a hang to be found and for a loaded machine.
  if (cd "$dir" && TMPDIR=$dir/tmp UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        timeout --foreground -k 10 $((seconds + 1200)) "$build/tests/fuzz/fuzz_$name" "${args[@]}" "$dir/corpus" \
        >"$dir/log" 2>&1); then
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$dir/log")
    echo "fuzz_$name: ${runs:-?} runs in $((SECONDS - start)) s, corpus $kept -> $(find "$dir/corpus" -type f | wc -l) inputs"
  else
    status=$?
    failed+=("$name")
    keep=1
    echo "fuzz_$name FAILED (exit code $status); the end of its log:"
    tail -n 80 "$dir/log"
    for found in "$dir"/found-*; do
      [ -f "$found" ] || continue
      size=$(stat -c %s "$found")
      echo "found: $found ($size bytes)"
      if [ "$size" -le 65536 ]; then base64 "$found"; fi
    done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]}; the logs and inputs are kept in $run_dir" >&2
  exit 1
fi
