# What the scripts that run one of our programs under wine for one case share; sourced by them
# after they have set $work, the case's own folder, which is made here afresh.
#   fail MESSAGE       says why the case failed and what the program wrote ($work/out, $work/err),
#                      ends the program left in the background ($pid, if set), and exits 1
#   wine_appdata_path  the wine prefix user's %APPDATA% as a path on this machine
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "FAIL: $*" >&2
  echo "--- standard output:" >&2
  cat "$work/out" >&2
  echo "--- standard error:" >&2
  cat "$work/err" >&2
  [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null
  exit 1
}

wine_appdata_path() {
  winepath -u "$(wine cmd /c echo %APPDATA% </dev/null | tr -d '\r')"
}
