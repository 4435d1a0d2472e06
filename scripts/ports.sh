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
#   scripts/ports.sh mingw    cross-built for 64-bit Windows with mingw-w64: the plug-in,
#                             zorvictl.exe and zorvi-alpaca.exe (on libmicrohttpd built from
#                             Debian's source, scripts/mingw-libmicrohttpd.sh) with a static
#                             runtime, their exports and imports checked, and the load test, the
#                             controller suite, the hosts' Windows suite, zorvictl.exe runs and
#                             the Alpaca suite's core cases against zorvi-alpaca.exe under wine;
#                             then the Windows serial service's suite and zorvictl.exe under wine
#                             against the native simulator, served on a COM port of the wine
#                             prefix and over TCP; then the .zip package, unpacked and run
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
  # g++ builds the native simulator the Windows serial service is tested against; curl to
  # dpkg-dev fetch, check and build Debian's libmicrohttpd source for zorvi-alpaca.exe, which
  # the Alpaca suite's python client (python3-requests) then calls.
  mingw) packages+=(mingw-w64 wine wine64 g++ curl ca-certificates gpgv debian-archive-keyring xz-utils dpkg-dev
    python3-requests) ;;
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

# Libraries built here for the target, besides GoogleTest: libmicrohttpd for zorvi-alpaca.exe,
# from Debian's source package (Debian has no mingw build of it), kept in the build folder.
prefixes=$gtest_root
if [ "$port" = mingw ]; then
  prefixes+=";$(ZORVI_PORT_JOBS=$jobs "$top/scripts/mingw-libmicrohttpd.sh" "$build")"
fi

# Qt and INDI come from Debian built for the build machine with libstdc++, so no port uses them.
common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefixes" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DZORVI_WERROR=ON -DZORVI_BUILD_QT=OFF -DZORVI_BUILD_INDI=OFF -DZORVI_BUILD_BENCH=OFF)

# Prints ctest's own summary line and the count, and fails on any failed test. The log is
# $build/ctest.log, or $build/$ctest_log.log when that is set.
run_ctest() {
  local log=$build/${ctest_log:-ctest}.log
  local status=0
  # Under wine a test program now and then dies before main() on a loaded machine (no output at
  # all, a hundredth of a second): the emulator's, not the test's. A test that fails again on
  # its retries is a real failure, so the mingw port retries each failed test up to twice.
  local retry=()
  [ "$port" = mingw ] && retry=(--repeat until-pass:3)
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "${retry[@]}" "$@" >"$log" 2>&1 || status=$?
  grep -E '^[0-9]+% tests passed|The following tests FAILED|\*\*\*(Failed|Exception|Timeout)' "$log" || true
  if [ "$status" -ne 0 ]; then
    grep -A40 'The following tests FAILED' "$log" || tail -60 "$log"
    echo "ports: $port: tests failed (whole log: $log)" >&2
    exit 1
  fi
}

# One wineserver for every wine program of the run, kept until this script ends, its output in
# $1. A server started by the first program and ending 3 s after the last one can end just as
# the next one connects ("recvmsg: Connection reset by peer"). And it is a session leader that
# takes the pseudo-terminal it opens for a COM port as its controlling terminal: the serial
# suite's "vanish" hangs it up, and on SIGHUP it dumps its objects, thousands of lines, onto
# the output it has. Wine's own services (services.exe and the programs it starts) live as long
# as the server and keep the output of the program that started them: wineboot starts them
# here, on no output, or ctest would wait for the end of a test's output until the script ends.
sim_pids=()
start_wineserver() {
  # Whatever server an earlier program started (wineboot --init's) ends first.
  wineserver -w
  wineserver -p >"$1" 2>&1 </dev/null
  trap stop_wine EXIT
  wineboot >/dev/null 2>&1 </dev/null
}

stop_wine() {
  local pid
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
}

# The simulated unit for the Windows serial service's suite, served twice by zorvi-sim ($1) from
# folder $2: on a pseudo-terminal that the wine prefix's COM5 links to, and on a TCP port of
# 127.0.0.1. Each reads control lines from a FIFO, held open here so that it never meets the
# FIFO's end, and answers them in a log; it announces where it serves on its standard output,
# again after every "reappear", and COM5 follows the new pseudo-terminal. The suite finds them
# through ZORVI_SIM_COM and ZORVI_SIM_TCP (with _CONTROL and _LOG, as Windows paths). They stop
# when this script ends.
serve_simulators() {
  local sim=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$dir"
  serve_one "$sim" "$dir" com "$WINEPREFIX/dosdevices/com5"
  serve_one "$sim" "$dir" tcp "" --listen 127.0.0.1:0
  local name
  for name in com tcp; do
    local variable=ZORVI_SIM_${name^^}
    if [ "$name" = com ]; then
      export "$variable=COM5"
    else
      export "$variable=$(cat "$dir/$name.address")"
    fi
    export "${variable}_CONTROL=$(winepath -w "$dir/$name.control")" "${variable}_LOG=$(winepath -w "$dir/$name.log")"
  done
  echo "ports: mingw: the simulator serves COM5 ($(cat "$dir/com.address")) and $ZORVI_SIM_TCP"
}

# serve_one SIM DIR NAME LINK [OPTIONS...]: one simulator; LINK, when not empty, follows its
# pseudo-terminal.
serve_one() {
  local sim=$1 dir=$2 name=$3 link=$4
  shift 4
  local fifo=$dir/$name.control address=$dir/$name.address
  mkfifo "$fifo"
  : >"$dir/$name.log"
  # A writer held open for the script's life, never written to.
  local holder
  # shellcheck disable=SC2034
  exec {holder}<>"$fifo"
  "$sim" "$@" <"$fifo" 2>>"$dir/$name.log" > >(
    while IFS= read -r where; do
      [ -n "$link" ] && ln -sfn "$where" "$link"
      printf '%s\n' "$where" >"$address.new" && mv "$address.new" "$address"
    done
  ) &
  sim_pids+=($!)
  local waited=0
  until [ -s "$address" ]; do
    if [ "$waited" -ge 50 ]; then
      echo "ports: mingw: the $name simulator did not start:" >&2
      cat "$dir/$name.log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The packages of CPack generator $1, made afresh in the folder $2; its log is $build/cpack.log,
# shown when it fails.
make_packages() {
  rm -rf "$2"
  (cd "$build" && cpack -G "$1" -B "$2") >"$build/cpack.log" 2>&1 || {
    cat "$build/cpack.log"
    exit 1
  }
}

# The ARM64 .deb files of the cross build: each is for arm64, depends on the target's own
# packages and holds its files, and lintian (where installed) finds no error or warning in them;
# zorvictl, unpacked with the plug-in, runs under qemu-aarch64 and finds the plug-in as an
# installed copy does.
check_arm64_packages() {
  local debs=$build/packages root=$build/packages/unpacked deb path
  make_packages DEB "$debs"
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

# The Windows .zip of the mingw build: zorvictl.exe and zorvi-alpaca.exe with the DLL of their
# own ABI and the dialog file beside them, importing nothing but Windows' own DLLs; unpacked,
# zorvictl.exe finds that DLL by itself and drives the simulated unit, and zorvi-alpaca.exe
# serves it to the Alpaca suite's core cases.
check_windows_package() {
  local packages=$build/packages root=$build/packages/unpacked zip path
  make_packages ZIP "$packages"
  zip=$(find "$packages" -maxdepth 1 -name 'ZorviDome-*-windows-x86_64-mingw.zip')
  if [ -z "$zip" ]; then
    echo "ports: mingw: cpack made no ZorviDome-*-windows-x86_64-mingw.zip" >&2
    exit 1
  fi
  mkdir -p "$root"
  (cd "$root" && cmake -E tar xf "$zip")
  for path in bin/zorvictl.exe bin/zorvi-alpaca.exe bin/ZorviDome.dll bin/ZorviDome.ui lib/zorvidome/ZorviDome.dll \
    share/doc/libmicrohttpd/copyright share/doc/libmicrohttpd/COPYING; do
    if [ ! -f "$root"/*/"$path" ]; then
      echo "ports: mingw: $(basename "$zip") lacks $path" >&2
      exit 1
    fi
  done
  local bin
  bin=$(echo "$root"/*/bin)
  # Nothing that only a Linux system uses.
  if [ -n "$(find "$root" -path '*/lib/systemd*' -o -path '*/share/man*')" ]; then
    echo "ports: mingw: $(basename "$zip") holds a systemd unit or a man page" >&2
    exit 1
  fi
  "$top/scripts/check-windows-dll.sh" --program "$bin/zorvictl.exe"
  "$top/scripts/check-windows-dll.sh" --program "$bin/zorvi-alpaca.exe"
  "$top/scripts/check-windows-dll.sh" "$bin/ZorviDome.dll"
  wine "$bin/zorvictl.exe" --simulate --config "$(winepath -w "$packages/ZorviDome-sim.ini")" status </dev/null
  sh "$top/tests/windows/zorvi_alpaca_exe.sh" core "$bin/zorvi-alpaca.exe" "$top/tests/alpaca/program" "$packages/runs" \
    >"$packages/zorvi-alpaca.log" 2>&1 || {
    cat "$packages/zorvi-alpaca.log"
    exit 1
  }
  grep -E '^(Ran|OK|ok: )' "$packages/zorvi-alpaca.log"
  echo "ports: mingw: $(basename "$zip") checked"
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
    start_wineserver "$build/wineserver.log"
    # The compile commands are for scripts/tidy.sh mingw.
    cmake -S . -B "$build" "${common[@]}" -DZORVI_BUILD_CORPUS=OFF -DZORVI_BUILD_HOSTS=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    cmake --build "$build" -j "$jobs" --target ZorviDome zorvi_windows_load_test controller_tests winserial_tests \
      winport_tests zorvictl winhost_tests zorvi-alpaca
    "$top/scripts/check-windows-dll.sh" "$build/src/ZorviDome.dll"
    "$top/scripts/check-windows-dll.sh" --program "$build/zorvictl/zorvictl.exe"
    "$top/scripts/check-windows-dll.sh" --program "$build/alpaca/zorvi-alpaca.exe"
    # Everything but what needs the simulated unit, which follows.
    run_ctest -LE 'wine-sim|wine-com5'

    # The Windows serial service against the simulator, built natively beside the port.
    echo "ports: mingw: the native simulator for the serial suite"
    cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVI_BUILD_TESTS=OFF -DZORVI_BUILD_BENCH=OFF \
      -DZORVI_BUILD_QT=OFF -DZORVI_BUILD_INDI=OFF -DZORVI_BUILD_CORPUS=OFF >"$build/native.log" 2>&1 || {
      cat "$build/native.log"
      exit 1
    }
    cmake --build "$build/native" -j "$jobs" --target zorvi-sim >>"$build/native.log" 2>&1 || {
      tail -50 "$build/native.log"
      exit 1
    }
    serve_simulators "$build/native/sim/zorvi-sim" "$build/sims"
    ctest_log=ctest-winserial run_ctest -L wine-sim
    # zorvictl.exe turns the unit: after the suites that expect it where it starts.
    ctest_log=ctest-zorvictl run_ctest -L wine-com5
    check_windows_package
    ;;
esac
echo "ports: $port: passed"
