#!/usr/bin/env bash
# Times a whole `zorvictl --simulate status` run against the floor: a trivial program that opens
# the simulator's pseudo-terminal and makes one exchange. Prints both and their ratio (the goal:
# within 3 times). Needs hyperfine (scripts/setup.sh installs it) and a build in build/ with the
# benchmarks on, where the floor program is built (scripts/test.sh makes one).
#   scripts/startup-timing.sh [ZORVICTL]
set -euo pipefail
cd "$(dirname "$0")/.."
zorvictl="${1:-build/zorvictl/zorvictl}"
cmake --build build --target zorvictl ZorviDome zorvi-sim zorvi-one-exchange >/dev/null

work="$(mktemp -d)"
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
mkfifo "$work/in"
build/sim/zorvi-sim <"$work/in" >"$work/pty" &
sim=$!
exec 3>"$work/in"  # keeps the simulator's standard input open while it serves
for _ in $(seq 50); do [ -s "$work/pty" ] && break; sleep 0.1; done
pty="$(head -n 1 "$work/pty")"

# The third run drives the same simulator as the floor does, so it shows zorvictl's own cost
# without starting and stopping a simulator of its own. The fourth shows what no C++ host can
# go below: loading the C++ runtime (which the plug-in needs too) and ending, with no exchange.
hyperfine -N --warmup 5 --runs 40 --export-json "$work/times.json" \
  -n one-exchange "build/bench/zorvi-one-exchange $pty" \
  -n zorvictl-status "$zorvictl --simulate --config $work/sim.ini status" \
  -n zorvictl-port-status "$zorvictl --port $pty --config $work/real.ini status" \
  -n zorvictl-version "$zorvictl --version"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
floor = r["one-exchange"]["median"]
print(f"median: one exchange {floor*1000:.2f} ms")
for name, label in (("zorvictl-status", "zorvictl --simulate status"), ("zorvictl-port-status", "zorvictl --port PTY status"),
                    ("zorvictl-version", "zorvictl --version (the C++ runtime alone)")):
    run = r[name]["median"]
    print(f"median: {label} {run*1000:.2f} ms, ratio {run/floor:.2f}")
PY
