#!/usr/bin/env bash
# Checks a Windows build of the plug-in with mingw-w64's objdump: it exports exactly the two
# entry points, and imports only DLLs every Windows machine has (no libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll, whose absence makes LoadLibrary fail with 126).
# With --program, a program of ours (zorvictl.exe, zorvi-alpaca.exe): the same imports rule, and
# it exports nothing (a static library's dllexport marks would otherwise show there).
#   scripts/check-windows-dll.sh build-mingw/src/ZorviDome.dll
#   scripts/check-windows-dll.sh --program build-mingw/zorvictl/zorvictl.exe
set -euo pipefail
program=false
if [ "${1:-}" = --program ]; then
  program=true
  shift
fi
dll=${1:?usage: check-windows-dll.sh [--program] PLUGIN.dll|PROGRAM.exe}
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$dll")

# The export table's name list: "[ n] name" lines after "[Ordinal/Name Pointer] Table".
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort | tr '\n' ' ')
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | sort -u | tr '\n' ' ')
echo "exports: $exports"
echo "imports: $imports"

status=0
if ! $program && [ "$exports" != "sbPlugInFactory2 sbPlugInName2 " ]; then
  echo "check-windows-dll: the DLL must export exactly sbPlugInName2 and sbPlugInFactory2" >&2
  status=1
fi
if $program && [ -n "$exports" ]; then
  echo "check-windows-dll: the program must export nothing" >&2
  status=1
fi
# The system's own DLLs (the C runtime msvcrt or the universal CRT's api sets included).
system='^(kernel32|user32|advapi32|ws2_32|iphlpapi|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|ntdll|bcrypt)\.dll$'
for library in $imports; do
  if ! printf '%s\n' "$library" | tr 'A-Z' 'a-z' | grep -Eq "$system"; then
    echo "check-windows-dll: $(basename "$dll") imports $library, which is not part of Windows" >&2
    status=1
  fi
done
[ -n "$imports" ] || {
  echo "check-windows-dll: no import table found" >&2
  status=1
}
exit $status
