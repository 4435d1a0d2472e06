#!/bin/sh
# zorvictl.exe run under wine as a user runs it, one case per call:
#   zorvictl_exe.sh CASE ZORVICTL_EXE WORKDIR
# The cases on the simulated unit need nothing else; com5_* need the native simulator that
# scripts/ports.sh serves on COM5 of the wine prefix. Each prints what it ran and what came back.
set -u
case_name=$1 exe=$2 work=$3/$1
. "$(dirname "$0")/casekit.sh"
config=$(winepath -w "$work/ZorviDome.ini")

# run EXPECTED_STATUS ARGS...: zorvictl.exe with ARGS, its output in $work/out and $work/err.
run() {
  expected=$1
  shift
  echo "zorvictl.exe $*"
  wine "$exe" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  cat "$work/out" "$work/err"
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
}

has() {
  grep -q -- "$2" "$work/$1" || fail "no \"$2\" on standard $1"
}

case "$case_name" in
  simulate_status)
    run 0 --simulate --config "$config" status
    has out "^azimuth  *0.0"
    has out "^shutter  *not open"
    has err "simulated drive unit on sim:in-process"
    ;;
  simulate_goto)
    run 0 --simulate --config "$config" goto 90
    has out "arrived at azimuth 90.0"
    ;;
  pace_refused)
    # --pace is the pseudo-terminal simulator's, which Windows lacks.
    run 4 --simulate --pace --config "$config" status
    has err "Windows has no pseudo-terminals"
    ;;
  ctrl_c)
    # wine turns SIGINT into the console's Ctrl-C for the program, as a real console does.
    echo "zorvictl.exe --simulate --time-scale 1 goto 180, Ctrl-C once it moves"
    wine "$exe" --simulate --time-scale 1 --config "$config" goto 180 >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    waited=0
    until grep -q "azimuth" "$work/out" 2>/dev/null; do
      [ "$waited" -lt 300 ] || fail "the goto never showed its progress"
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -INT "$pid"
    wait "$pid"
    status=$?
    pid=
    cat "$work/out" "$work/err"
    [ "$status" -eq 130 ] || fail "exit status $status, expected 130"
    has err "interrupted during goto 180.0; the dome was stopped at azimuth"
    has err "unlinked"
    ;;
  default_settings)
    # The stored port goes to %APPDATA%\zorvidome\ZorviDome.ini of the wine prefix's user.
    appdata=$(wine_appdata_path)
    file=$appdata/zorvidome/ZorviDome.ini
    rm -f "$file" "$file.lock"
    run 0 port COM7
    has out "stored serial port COM7 in C:.*AppData.Roaming.zorvidome.ZorviDome.ini"
    grep -qx "PortName=COM7" "$file" || fail "$file does not hold PortName=COM7"
    run 0 port
    has out "COM7"
    rm -f "$file" "$file.lock"
    ;;
  com5_status)
    run 0 --port COM5 --config "$config" status
    has out "^azimuth "
    has err "linked"
    ;;
  com5_goto)
    run 0 --port COM5 --config "$config" goto 90
    has out "arrived at azimuth 90.0"
    ;;
  *)
    echo "no such case: $case_name" >&2
    exit 2
    ;;
esac
echo "ok: $case_name"
