#!/bin/sh
# zorvi-alpaca.exe under wine as an Alpaca client on this machine meets it, one case per call:
#   zorvi_alpaca_exe.sh CASE ZORVI_ALPACA_EXE PROGRAM_TESTS WORKDIR
#   core              the simulator at ten times real time on 127.0.0.1, a port the system picks;
#                     the Alpaca suite's core cases from the native python against it
#                     (PROGRAM_TESTS/test_dome.py --core URL); then Ctrl-C, which stops it in order
#   sockets           Winsock's side: discovery answers a question on loopback with the HTTP port,
#                     and a second server on the same HTTP port is refused as "port busy"
#   default_settings  without --config: the UniqueID kept in %APPDATA%\zorvidome\ZorviDome-sim.ini
set -u
case_name=$1 exe=$2 tests=$3 work=$4/$1
. "$(dirname "$0")/casekit.sh"

# serve ARGS...: zorvi-alpaca.exe in the background until it prints where it serves; $url then.
serve() {
  printf "zorvi-alpaca.exe %s\n" "$*"
  wine "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  waited=0
  # A console program's lines end in CR LF.
  until url=$(sed -n 's/^alpaca server on \(http:[^[:space:]]*\).*/\1/p' "$work/out" 2>/dev/null) && [ -n "$url" ]; do
    kill -0 "$pid" 2>/dev/null || fail "zorvi-alpaca.exe ended before it served"
    [ "$waited" -lt 300 ] || fail "zorvi-alpaca.exe did not say where it serves within 30 s"
    sleep 0.1
    waited=$((waited + 1))
  done
  echo "serving on $url"
}

# has FILE PATTERN: waits up to 10 s for a line of $work/FILE that matches.
has() {
  waited=0
  until grep -q -- "$2" "$work/$1"; do
    [ "$waited" -lt 100 ] || fail "no \"$2\" on standard $1"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Ctrl-C, as wine passes SIGINT on to the console program; it ends in order, with status 0.
interrupt() {
  kill -INT "$pid"
  wait "$pid"
  status=$?
  pid=
  cat "$work/err"
  [ "$status" -eq 0 ] || fail "exit status $status after Ctrl-C, expected 0"
  has err "SIGINT: stopping"
}

case "$case_name" in
  core)
    config=$(winepath -w "$work/ZorviDome.ini")
    serve --simulate --time-scale 10 --listen 127.0.0.1:0 --discovery 0 --config "$config"
    # Wine's calls are slower than Linux's: every wait of the suite gets three times as long.
    (cd "$tests" && PYTHONDONTWRITEBYTECODE=1 ZORVI_TEST_PATIENCE=3 python3 test_dome.py --core "$url") ||
      fail "the core cases failed against zorvi-alpaca.exe"
    interrupt
    grep -q "^AlpacaUniqueID=" "$work/ZorviDome.ini" || fail "the settings file given holds no UniqueID"
    ;;
  sockets)
    discovery=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    serve --simulate --listen 127.0.0.1:0 --discovery "$discovery" --config "$(winepath -w "$work/ZorviDome.ini")"
    has err "discovery on UDP port $discovery"
    # Said before that line when the IPv6 group could be joined on no interface at all.
    if grep -q "could not be joined" "$work/err"; then fail "discovery joined the IPv6 group nowhere"; fi
    http_port=${url##*:}
    answer=$(python3 - "$discovery" <<'PYTHON'
import socket, sys
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as client:
    client.settimeout(10)
    client.sendto(b"alpacadiscovery1", ("127.0.0.1", int(sys.argv[1])))
    print(client.recvfrom(1024)[0].decode())
PYTHON
    ) || fail "discovery did not answer on UDP port $discovery"
    echo "discovery answered: $answer"
    [ "$answer" = "{\"AlpacaPort\": $http_port}" ] || fail "discovery answered $answer, not the HTTP port $http_port"
    echo "a second zorvi-alpaca.exe on 127.0.0.1:$http_port"
    wine "$exe" --simulate --listen "127.0.0.1:$http_port" --discovery 0 --config "$(winepath -w "$work/other.ini")" \
      >"$work/second.out" 2>"$work/second.err" </dev/null
    status=$?
    cat "$work/second.err"
    [ "$status" -eq 4 ] || fail "the second server ended with status $status, expected 4"
    grep -q "port busy: 127.0.0.1 port $http_port is in use by another program" "$work/second.err" ||
      fail "the second server did not say the port is busy"
    interrupt
    ;;
  default_settings)
    appdata=$(wine_appdata_path)
    file=$appdata/zorvidome/ZorviDome-sim.ini
    rm -f "$file" "$file.lock"
    serve --simulate --listen 127.0.0.1:0 --discovery 0
    has err 'settings in C:.*AppData.Roaming.zorvidome.ZorviDome-sim.ini'
    interrupt
    grep -q "^AlpacaUniqueID=" "$file" || fail "$file holds no UniqueID"
    rm -f "$file" "$file.lock"
    ;;
  *)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
