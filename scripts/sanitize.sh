#!/usr/bin/env bash
# Builds the plug-in, the hosts and their test suites under the sanitizers and runs them; any
# finding fails.
#   scripts/sanitize.sh           both runs below
#   scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer: every suite
#   scripts/sanitize.sh thread    ThreadSanitizer: the threaded-host suites and the settings
#                                 store shared between threads
# ZORVI_JOBS caps the build's parallel jobs (default: every core).
#
# In the address run the Qt dialog suite is left out (Qt's own start-up allocations are not ours
# to judge), and so is the check of the plug-in's needed libraries, which the sanitizer runtime
# necessarily adds to.
set -euo pipefail
cd "$(dirname "$0")/.."

which_runs=${1:-all}
case "$which_runs" in
  all | address | thread) ;;
  *)
    echo "usage: scripts/sanitize.sh [address|thread]" >&2
    exit 2
    ;;
esac

scripts/setup.sh
jobs=${ZORVI_JOBS:-$(nproc 2>/dev/null || echo 2)}

# One sanitized build tree: configure_sanitized DIR FLAGS. Without the hardening flags, whose
# fortified libc calls the sanitizers' interceptors do not see.
configure_sanitized() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DZORVI_WERROR=ON -DZORVI_HARDENING=OFF \
    -DZORVI_BUILD_QT=OFF -DZORVI_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2"
}

if [ "$which_runs" != thread ]; then
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  configure_sanitized build-sanitize "$flags"
  cmake --build build-sanitize -j "$jobs"
  # The INDI driver ends through exit() and libindidriver's own leaks would make each of its ends
  # a failure (exit status 1): those alone are suppressed.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt" \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -E 'NeedsNothingButTheCppRuntimeAndTheCLibrary'
fi

if [ "$which_runs" != address ]; then
  # g++'s ThreadSanitizer links its runtime into the plug-in itself, so the plug-in's
  # -Wl,--no-undefined still holds. A host calls the driver from several threads; the
  # threaded-host suites do the same, linking and unlinking under four polling threads, and
  # showing and storing the port beside a link over the settings file, whose store is also
  # shared between threads directly.
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  configure_sanitized build-tsan "$flags"
  cmake --build build-tsan -j "$jobs" --target threadedhost_tests e2e_tests hostkit_tests hostcore_tests
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  build-tsan/tests/src/plugin/threadedhost_tests --gtest_filter='*ThreadedHost*'
  build-tsan/tests/zorvictl/e2e_tests --gtest_filter='*ThreadedSettingsHost*'
  build-tsan/tests/hostcore/hostcore_tests --gtest_filter='*RunSettingsThreads*'
  build-tsan/tests/hostkit/hostkit_tests --gtest_filter='*IniSettingsThreads*'
fi
