#!/usr/bin/env bash
# Runs the end-to-end suites of both programs against the Windows build under
# Wine, expecting CR LF line ends in every report and output and in the usage
# message.
#
#   tests/wine-e2e.sh [EXE [EXPLAIN-EXE]]
#
# EXE defaults to build/windows/depkeeper.exe, EXPLAIN-EXE to the
# depkeeper-explain.exe beside it.
#
# Wine is taken from WINE and WINESERVER if set, else from the wine64 package
# (/usr/lib/wine), else from PATH. The Wine prefix is WINEPREFIX if set, else
# build/wine-prefix; the first run creates it, which takes a while.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
exe=$(realpath "${1:-$root/build/windows/depkeeper.exe}")
explain=$(realpath "${2:-$(dirname "$exe")/depkeeper-explain.exe}")

pick() { for c in "$@"; do if [[ -x $c ]] || command -v "$c" >/dev/null; then echo "$c"; return; fi; done; return 0; }
wine=${WINE:-$(pick /usr/lib/wine/wine64 wine64 wine)}
wineserver=${WINESERVER:-$(pick /usr/lib/wine/wineserver wineserver)}
[[ -n $wine && -n $wineserver ]] || { echo "wine-e2e: no Wine found (install wine64)" >&2; exit 2; }

export WINEPREFIX=${WINEPREFIX:-$root/build/wine-prefix}
# No debug or fixme lines on standard error: the suite compares it byte for byte.
export WINEDEBUG=-all
# A console program needs neither the .NET nor the HTML runtime; without this the
# prefix setup would try to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the UTF-8 arguments into UTF-16 by the locale; C would mangle non-ASCII names.
export LC_ALL=C.UTF-8

mkdir -p "$WINEPREFIX"
# One persistent server for all runs: each run then starts in a fraction of a second.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT

# Create or update the prefix now, so that its messages stay out of the first test.
log=$WINEPREFIX/wineboot.log
if ! "$wine" wineboot --init >"$log" 2>&1; then
  cat "$log" >&2
  echo "wine-e2e: wineboot failed" >&2
  exit 2
fi

status=0
bash "$root/tests/e2e.sh" --exe "$exe" --fixtures "$root/tests/fixtures" --runner "$wine" --crlf ||
  status=1
bash "$root/tests/explain-e2e.sh" --exe "$explain" --fixtures "$root/tests/fixtures/explain" \
  --runner "$wine" --crlf || status=1
# The report on a full disk, with the same Wine server.
WINE=$wine bash "$root/tests/wine-fulldisk.sh" "$exe" || status=1
exit $status
