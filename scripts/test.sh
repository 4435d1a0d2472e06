#!/usr/bin/env bash
# Sets up a fresh machine, builds everything (plug-in, simulator, host services, command-line
# host, tests, benchmarks, corpus replays) with warnings as errors, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The tests and benchmarks on, also in a build folder that scripts/zorvictl configured without them.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVI_WERROR=ON -DZORVI_BUILD_TESTS=ON -DZORVI_BUILD_BENCH=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
