#!/usr/bin/env bash
# Builds and tests the plug-in the way it is built for the host's other platforms, on this Linux
# machine, each port in a build folder of its own:
#
#   scripts/ports.sh libcxx   clang 14 with libc++ (the C++ library of macOS): the whole tree but
#                             the Qt dialog, the INDI driver and the benchmarks, and every suite
#                             of it
#   scripts/ports.sh arm64    cross-built for Linux on ARM64: controller, plug-in, contract,
#                             simulator, host-services, host-core and end-to-end suites run
#                             under qemu-aarch64; then its .deb packages, checked, and their
#                             zorvictl run from the unpacked files
#   scripts/ports.sh mingw    cross-built for 64-bit Windows with mingw-w64: the plug-in with a
#                             static runtime, its exports and imports checked, and the load test
#                             and the controller suite run under wine
#
# Each installs what it needs from Debian's archive (as scripts/setup.sh does: root or sudo),
# builds GoogleTest from Debian's googletest sources for its compiler and C++ library, prints
# its test counts and fails on any failure. ZORVI_PORT_JOBS sets the build's parallelism
# (default: the number of processors, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

port=${1:-}
case "$port" in
  libcxx | arm64 | mingw) ;;
  *)
    echo "usage: scripts/ports.sh libcxx|arm64|mingw" >&2
    exit 2
    ;;
esac

jobs=${ZORVI_PORT_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 4 ] && jobs=4

# What every port needs to configure the tree: CMake, the header-only number and JSON libraries
# and the GoogleTest sources.
packages=(cmake make libfast-float-dev libfmt-dev nlohmann-json3-dev googletest)
case "$port" in
  libcxx) packages+=(clang-14 libc++-14-dev libc++abi-14-dev help2man) ;;
  arm64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
  mingw) packages+=(mingw-w64 wine wine64) ;;
esac

# The one install function of our scripts, from scripts/setup.sh.
# shellcheck source=setup.sh
source "$top/scripts/setup.sh"
zorvi_install ports "${packages[@]}"

build=$top/build-$port
case "$port" in
  libcxx) toolchain=$top/cmake/toolchains/libcxx.cmake ;;
  arm64) toolchain=$top/cmake/toolchains/aarch64-linux-gnu.cmake ;;
  mingw) toolchain=$top/cmake/toolchains/mingw-w64.cmake ;;
esac

# GoogleTest for this compiler and C++ library: Debian's binary package is built against
# libstdc++ for the build machine, so it cannot link here.
gtest_root=$build/googletest-root
mkdir -p "$build"
if [ ! -f "$gtest_root/.built" ]; then
  echo "ports: building GoogleTest for $port"
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_root" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_force_shared_crt=ON >"$build/googletest.log" 2>&1 || {
    cat "$build/googletest.log"
    exit 1
  }
  cmake --build "$build/googletest" -j "$jobs" >>"$build/googletest.log" 2>&1 || {
    tail -50 "$build/googletest.log"
    exit 1
  }
  cmake --install "$build/googletest" >>"$build/googletest.log" 2>&1
  touch "$gtest_root/.built"
fi

# Qt and INDI come from Debian built for the build machine with libstdc++, so no port uses them.
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$gtest_root" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DZORVI_WERROR=ON -DZORVI_BUILD_QT=OFF -DZORVI_BUILD_INDI=OFF -DZORVI_BUILD_BENCH=OFF)

# Prints ctest's own summary line and the count, and fails on any failed test.
run_ctest() {
  local log=$build/ctest.log
  local status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$log" 2>&1 || status=$?
  grep -E '^[0-9]+% tests passed|The following tests FAILED|\*\*\*(Failed|Exception|Timeout)' "$log" || true
  if [ "$status" -ne 0 ]; then
    grep -A40 'The following tests FAILED' "$log" || tail -60 "$log"
    echo "ports: $port: tests failed (whole log: $log)" >&2
    exit 1
  fi
}

# The ARM64 .deb files of the cross build: each is for arm64, depends on the target's own
# packages and holds its files, and lintian (where installed) finds no error or warning in them;
# zorvictl, unpacked with the plug-in, runs under qemu-aarch64 and finds the plug-in as an
# installed copy does.
check_arm64_packages() {
  local debs=$build/packages root=$build/packages/unpacked deb path
  rm -rf "$debs"
  (cd "$build" && cpack -G DEB -B "$debs") >"$build/cpack.log" 2>&1 || {
    cat "$build/cpack.log"
    exit 1
  }
  mkdir -p "$root"
  for deb in "$debs"/*.deb; do
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    if [ "$(dpkg-deb --field "$deb" Architecture)" != arm64 ]; then
      echo "ports: arm64: $(basename "$deb") is not for arm64" >&2
      exit 1
    fi
    # The libraries came from the build machine's -cross packages; the target has the plain ones.
    if dpkg-deb --field "$deb" Depends | grep -Eq -- '-cross|:arm64'; then
      echo "ports: arm64: $(basename "$deb") depends on the build machine's cross packages" >&2
      exit 1
    fi
    dpkg-deb --extract "$deb" "$root"
  done
  for path in usr/lib/zorvidome/libZorviDome.so usr/lib/zorvidome/ZorviDome.ui usr/bin/zorvictl usr/bin/zorvi-sim \
    usr/share/man/man1/zorvictl.1.gz usr/share/man/man1/zorvi-sim.1.gz usr/share/bash-completion/completions/zorvictl \
    usr/share/doc/zorvidome/copyright usr/share/doc/zorvidome-tools/changelog.Debian.gz; do
    if [ ! -f "$root/$path" ]; then
      echo "ports: arm64: the packages lack /$path" >&2
      exit 1
    fi
  done
  for path in usr/lib/zorvidome/libZorviDome.so usr/bin/zorvictl usr/bin/zorvi-sim; do
    if ! readelf -h "$root/$path" | grep -q 'Machine: *AArch64'; then
      echo "ports: arm64: /$path is not ARM64 code" >&2
      exit 1
    fi
  done
  if command -v lintian >/dev/null; then
    local findings
    findings=$(lintian "$debs"/*.deb 2>/dev/null | grep -E '^[EW]: ' || true)
    if [ -n "$findings" ]; then
      echo "$findings" >&2
      echo "ports: arm64: lintian found errors or warnings in the packages" >&2
      exit 1
    fi
  fi
  local run=(qemu-aarch64 -L /usr/aarch64-linux-gnu "$root/usr/bin/zorvictl")
  "${run[@]}" --version
  "${run[@]}" --simulate --config "$debs/ZorviDome.ini" status
  echo "ports: arm64: $(find "$debs" -maxdepth 1 -name '*.deb' | wc -l) packages checked"
}

case "$port" in
  libcxx)
    cmake -S . -B "$build" "${common[@]}"
    cmake --build "$build" -j "$jobs"
    # Every suite that is built here: all of them but Qt's and INDI's.
    run_ctest
    ;;

  arm64)
    cmake -S . -B "$build" "${common[@]}" -DZORVI_BUILD_CORPUS=OFF
    cmake --build "$build" -j "$jobs" --target plugin_tests threadedhost_tests controller_tests contract_tests \
      sim_tests hostkit_tests hostcore_tests e2e_tests zorvi-sim zorvictl zorvictl_completion zorvictl_man \
      zorvi-sim_man
    # The suites run under qemu-aarch64: ctest starts them through the toolchain's emulator, and
    # the programs a test starts itself through a launcher that does the same. The plug-in file
    # test checks that the library is ARM64 code. help2man, too, runs zorvictl through the
    # emulator for the man page.
    run_ctest
    check_arm64_packages
    ;;

  mingw)
    # wine keeps its Windows folders in a prefix of this build, made on first use; the build
    # already runs the test programs under it to list their tests.
    export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
    [ -d "$WINEPREFIX" ] || wineboot --init >/dev/null 2>&1 || true
    cmake -S . -B "$build" "${common[@]}" -DZORVI_BUILD_HOSTS=OFF -DZORVI_BUILD_CORPUS=OFF
    cmake --build "$build" -j "$jobs" --target ZorviDome zorvi_windows_load_test controller_tests
    "$top/scripts/check-windows-dll.sh" "$build/src/ZorviDome.dll"
    run_ctest
    ;;
esac
echo "ports: $port: passed"
