#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's archive, and generates the
# decimal-comma locale the locale tests run under. Safe to run again: it only installs what is
# missing. Needs root (or sudo) the first time on a fresh machine.
set -euo pipefail

packages=(
  cmake g++ make
  libfast-float-dev libfmt-dev           # locale-free number reading and formatting (header-only)
  nlohmann-json3-dev                     # zorvictl's JSON output (header-only)
  help2man                               # zorvictl's man page, made from its --help
  libindi-dev indi-bin                   # the INDI driver and its tests with the real INDI clients
  libnova-dev                            # INDI's dome header includes libnova's, which libindi-dev does not pull in
  clang-format-14                        # the format check
  clang-tidy-14                          # scripts/tidy.sh: naming, function size, bug-prone patterns
  libgtest-dev libgmock-dev googletest   # unit, plug-in and end-to-end tests
  libbenchmark-dev                       # benchmarks
  qtbase5-dev qttools5-dev               # the settings dialog facility (Qt Widgets, QUiLoader)
  fonts-dejavu-core                      # text in the offscreen dialog grab
  locales                                # de_DE.UTF-8 for the locale tests
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
    echo "setup: need root to run: $*" >&2; return 1; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating the de_DE.UTF-8 locale"
  as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
