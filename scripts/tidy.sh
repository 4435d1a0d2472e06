#!/usr/bin/env bash
# Holds the tree to the house rules in .clang-tidy (names, function size, bug-prone patterns):
# clang-tidy-14 runs on every source the main build compiles, with that build's own flags, and
# reports on the project headers those sources include; any finding fails. Each finding is
# printed once, however many sources include its header.
#   scripts/tidy.sh          the main build (build/, configured here as scripts/test.sh does)
#   scripts/tidy.sh mingw    the Windows build (build-mingw/, which scripts/ports.sh mingw makes):
#                            the Windows-only sources and the Windows side of the shared ones,
#                            read by clang for the mingw-w64 target with mingw's libstdc++
# ZORVI_JOBS caps the parallel clang-tidy runs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${ZORVI_JOBS:-$(nproc 2>/dev/null || echo 2)}
port=${1:-}

# Flags added to every compile command, and gcc's own flags clang does not know.
extra=()
drop=()
case "$port" in
  "")
    build=build
    # The build's compile commands, as scripts/test.sh configures it; configuring again only
    # adds what is missing, and makes the one generated header clang-tidy needs.
    cmake -S . -B build -DZORVI_BUILD_TESTS=ON -DZORVI_BUILD_BENCH=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    ;;
  mingw)
    build="build-mingw"
    if [ ! -f "$build/compile_commands.json" ]; then
      echo "tidy: mingw: no $build/compile_commands.json; scripts/ports.sh mingw makes it" >&2
      exit 1
    fi
    # clang finds no libstdc++ in Debian's mingw-w64 layout, so it is handed the folders the
    # cross compiler itself searches; gcc's printf attribute is one clang ignores.
    compiler=$(python3 -c 'import json, shlex, sys; print(shlex.split(json.load(open(sys.argv[1]))[0]["command"])[0])' \
      "$build/compile_commands.json")
    mapfile -t folders < <("$compiler" -xc++ -E -v - </dev/null 2>&1 | sed -n 's/^ \(.*\/include\/c++.*\)$/\1/p')
    if [ "${#folders[@]}" -eq 0 ]; then
      echo "tidy: mingw: $compiler names no libstdc++ folder" >&2
      exit 1
    fi
    extra=(--target=x86_64-w64-mingw32 -nostdinc++ -Wno-ignored-attributes)
    for folder in "${folders[@]}"; do extra+=(-isystem "$folder"); done
    drop=(-fno-keep-inline-dllexport)
    ;;
  *)
    echo "usage: scripts/tidy.sh [mingw]" >&2
    exit 2
    ;;
esac

# The tree as the build names it, which is how the compile commands and the includes name
# every file in it (also when the tree is reached through a symbolic link).
root=$(sed -n 's/^ZorviDome_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")

# Every top-level folder with C++ in it.
mapfile -t checked < <(git ls-files '*.cpp' '*.h' | grep / | cut -d/ -f1 | sort -u)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One compile command for each checked source: a source built into two targets (the library
# and a test) is checked once.
sources=$(TIDY_EXTRA="${extra[*]}" TIDY_DROP="${drop[*]}" python3 - "$root" "$build/compile_commands.json" \
  "$work/compile_commands.json" "${checked[@]}" <<'EOF'
import json
import os
import shlex
import sys

root, database, filtered, folders = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
extra, drop = shlex.split(os.environ["TIDY_EXTRA"]), set(shlex.split(os.environ["TIDY_DROP"]))
prefixes = tuple(f"{root}/{folder}/" for folder in folders)
seen, kept = set(), []
for entry in json.load(open(database)):
    if entry["file"].startswith(prefixes) and entry["file"] not in seen:
        seen.add(entry["file"])
        if extra or drop:
            words = shlex.split(entry["command"])
            words = words[:1] + extra + [word for word in words[1:] if word not in drop]
            entry["command"] = shlex.join(words)
        kept.append(entry)
json.dump(kept, open(filtered, "w"), indent=1)
print(len(kept))
EOF
)
if [ "$sources" -eq 0 ]; then
  echo "tidy: $build compiles no source of ${checked[*]} under $root" >&2
  exit 1
fi

# The project's headers are the checked folders' ones, named from the top of the tree: neither
# a system header nor one in a build folder.
# shellcheck disable=SC2016 # the $ in sed's pattern is one of the characters to escape
escaped_root=$(printf '%s' "$root" | sed 's/[][\.*^$(){}+?|]/\\&/g')
header_filter="^$escaped_root/($(IFS='|'; echo "${checked[*]}"))/"

status=0
run-clang-tidy-14 -p "$work" -j "$jobs" -quiet -header-filter="$header_filter" >"$work/output" 2>&1 || status=$?

# The findings, each once: run-clang-tidy prints each source's command line, and clang-tidy
# counts the warnings it suppressed elsewhere; neither is a finding.
python3 - "$work/output" <<'EOF'
import re
import sys

text = re.sub(r"\x1b\[[0-9;]*m", "", open(sys.argv[1], errors="replace").read())
findings, current = {}, None
for line in text.splitlines():
    if line.startswith("clang-tidy-14 ") or re.fullmatch(r"\d+ warnings? generated\.", line):
        continue
    if re.match(r"\S.*:\d+:\d+: (error|warning): ", line):
        # A header's finding comes again from every source that includes it.
        current = [line] if line not in findings else []
        findings.setdefault(line, current)
    elif current is not None:
        current.append(line)
    elif line.strip():
        print(line)
for key in sorted(findings):
    print("\n".join(findings[key]))
if findings:
    print(f"tidy: {len(findings)} findings", file=sys.stderr)
EOF

if [ "$status" -ne 0 ]; then
  echo "tidy: failed (see above); .clang-tidy says what each rule asks" >&2
  exit 1
fi
echo "tidy: $sources sources $build compiles of ${checked[*]} and the headers they include are clean"
