#!/usr/bin/env bash
# Builds the plug-in, the tools and their test suites with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them: any memory error, leak or undefined behaviour fails.
# The Qt dialog suite is left out (Qt's own start-up allocations are not ours to judge), and so is
# the check of the plug-in's needed libraries, which the sanitizer runtime necessarily adds to.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DZORVI_WERROR=ON \
  -DZORVI_BUILD_QT=OFF -DZORVI_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags"
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E 'NeedsNothingButTheCppRuntimeAndTheCLibrary'
