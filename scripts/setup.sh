#!/usr/bin/env bash
# Installs what the build needs from Debian's archive. Safe to run again: it only installs what
# is missing.
#   scripts/setup.sh          everything: the build, the tests, benchmarks, the Qt dialog, the
#                             format check, and the decimal-comma locale the locale tests run under
#   scripts/setup.sh --demo   only what `scripts/zorvictl --simulate demo` needs to build and run
# As root it installs at once; otherwise through sudo; with neither it prints the exact command
# to run as root and stops. Sourced (as scripts/ports.sh does), it only defines zorvi_install,
# the one way our scripts install packages.

# zorvi_install NAME [--also WHAT LINE] PACKAGE...
# Installs whichever of the Debian packages is missing: as root at once, otherwise through sudo;
# with neither it prints the exact command lines to run as root and answers 1. NAME begins its
# messages. --also adds one more command LINE to run as root afterwards (WHAT says what it does),
# when LINE is not empty.
zorvi_install() {
  local name=$1
  shift
  local also_what="" also_line=""
  if [ "${1:-}" = "--also" ]; then
    also_what=$2
    also_line=$3
    shift 3
  fi
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ] && [ -z "$also_line" ]; then
    return 0
  fi

  local install_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
  local as_root=()
  if [ "$(id -u)" -eq 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "$name: missing, and installing needs root (there is no sudo here). Run as root:" >&2
    if [ ${#missing[@]} -gt 0 ]; then echo "  $install_line" >&2; fi
    if [ -n "$also_line" ]; then echo "  $also_line" >&2; fi
    echo "then run this again." >&2
    return 1
  fi

  if [ ${#missing[@]} -gt 0 ]; then
    echo "$name: installing ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if [ -n "$also_line" ]; then
    echo "$name: $also_what"
    # The line is one simple command: its words are its arguments.
    # shellcheck disable=SC2086
    "${as_root[@]}" $also_line
  fi
}

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
  return 0
fi

set -euo pipefail

# What the plug-in, the simulator and zorvictl need to build: all the demo asks for.
demo_packages=(
  cmake g++ make
  libfast-float-dev libfmt-dev           # locale-free number reading and formatting (header-only)
  nlohmann-json3-dev                     # zorvictl's JSON output (header-only)
)
# Everything else: tests, tools of the build and of CI.
packages=(
  "${demo_packages[@]}"
  help2man                               # the man pages of zorvictl and zorvi-sim, made from their --help
  dpkg-dev                               # dpkg-shlibdeps: the library dependencies of every .deb
  lintian                                # the package test: lintian's verdict on every .deb
  devscripts                             # the package test: hardening-check on every program and library
  libindi-dev indi-bin                   # the INDI driver and its tests with the real INDI clients
  libnova-dev                            # INDI's dome header includes libnova's, which libindi-dev does not pull in
  clang-format-14                        # the format check
  clang-tidy-14                          # scripts/tidy.sh: naming, function size, bug-prone patterns
  libgtest-dev libgmock-dev googletest   # unit, plug-in and end-to-end tests
  libbenchmark-dev                       # benchmarks
  hyperfine                              # zorvictl's start-up timing (scripts/startup-timing.sh)
  qtbase5-dev qttools5-dev               # the settings dialog facility (Qt Widgets, QUiLoader)
  fonts-dejavu-core                      # text in the offscreen dialog grab
  locales                                # de_DE.UTF-8 for the locale tests
  libmicrohttpd-dev                      # the Alpaca server's HTTP/1.1
  libcurl4-openssl-dev                   # the HTTP client of the Alpaca tests and benchmark
  chromium                               # the Alpaca setup page's test in a real browser
  iproute2                               # the Alpaca discovery test's own network namespace
  python3-requests                       # the HTTP client of zorvi-alpaca's own tests
)
want_locale=1
if [ "${1:-}" = "--demo" ]; then
  packages=("${demo_packages[@]}")
  want_locale=0
elif [ $# -gt 0 ]; then
  echo "usage: scripts/setup.sh [--demo]" >&2
  exit 2
fi

needs_locale=0
if [ "$want_locale" = 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  needs_locale=1
fi
locale_line=""
[ "$needs_locale" = 1 ] && locale_line="localedef -i de_DE -f UTF-8 de_DE.UTF-8"
zorvi_install setup --also "generating the de_DE.UTF-8 locale" "$locale_line" "${packages[@]}"
