#!/usr/bin/env bash
# Runs clang-tidy-14 with the root .clang-tidy (naming, function size, bug-prone patterns) on
# the plug-in's sources and, through them, the host-interface and contract headers; any finding
# fails. The rest of the tree is not held to it yet.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZORVI_BUILD_TESTS=OFF -DZORVI_BUILD_HOSTS=OFF \
  -DZORVI_BUILD_BENCH=OFF >/dev/null
mapfile -t sources < <(git ls-files 'src/*.cpp')
# clang-tidy counts the warnings it suppressed in system headers on stderr; only findings matter.
clang-tidy-14 --quiet -p build-tidy "${sources[@]}" 2> >(grep -v "warnings\? generated\.$" >&2)
echo "tidy: ${#sources[@]} sources of src/ and the host/ and contract/ headers they include are clean"
