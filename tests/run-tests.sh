#!/usr/bin/env bash
# Builds ostrel and runs every test.  BUILD_DIR and CMAKE_ARGS choose another
# build (the sanitizer build of CI uses them).
set -eu
cd "$(dirname "$0")/.."
bash .ci/install-deps
build=${BUILD_DIR:-build}
cmake -S . -B "$build" ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
