#!/usr/bin/env bash
# Builds ostrel, writes the sample database into build/sample-drive, runs the
# example script on it in the working folder build/example-work (where its
# sweep writes ostrel.sum, shown at the end) and then the integrity check (-t).
set -eu
cd "$(dirname "$0")/.."
bash .ci/install-deps
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
rm -rf build/sample-drive build/example-work
build/examples/make_sample_db build/sample-drive
export OSTREL_DRIVE="$PWD/build/sample-drive"
mkdir -p build/example-work
cd build/example-work
../ostrel ../../examples/example.ost -t
echo
echo "ostrel.sum:"
cat ostrel.sum
