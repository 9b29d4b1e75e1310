#!/usr/bin/env bash
# Runs a Windows program under Wine for the Windows test build:
#   wine-run.sh program.exe [arguments]
# WINEPREFIX names the scratch prefix (made on first use).  Wine loads a DLL
# whose imports are missing, where Windows refuses it, and only says so on
# its module channel: such a message fails the run.
set -uo pipefail
: "${WINEPREFIX:?WINEPREFIX names the scratch Wine prefix}"
export WINEPREFIX WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all,warn+module
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  ( flock 9; [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1 ) 9>"$WINEPREFIX.lock"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
wine "$@" 2>"$log"
status=$?
# The program's own error output, without the channel's routine notes.
grep -v -E '^[0-9a-f]{4}:(warn|trace|fixme):module:' "$log" >&2
if grep -q 'No implementation for' "$log"; then
  grep 'No implementation for' "$log" >&2
  echo "wine-run: a DLL was loaded with missing imports" >&2
  exit 1
fi
exit "$status"
