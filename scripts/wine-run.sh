#!/bin/sh
# Runs a Windows program of the cross build under Wine: ctest's shards and
# the end-to-end tests' server.
#
# One Wine prefix per machine and user, made on first use (two first uses
# at once take turns), kept outside the tree: $QEV_WINEPREFIX, default
# ~/.cache/qev-server/wine. Wine's own messages are off, it asks for no
# Mono or Gecko download (nothing here needs them), and a program that
# crashes ends at once instead of waiting in Wine's debugger. Its display
# driver is the null one: there is no screen, yet a console (which the
# end-to-end tests give each server, to send it Ctrl+C) is a window to Wine.
set -eu

WINEPREFIX="${QEV_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/qev-server/wine}"
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
wine=/usr/lib/wine/wine64

if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      /usr/lib/wine/wineserver -w
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# --session COMMAND...: runs a (Linux) command, such as the build or ctest,
# inside one Wine session kept up for it. Wine's server and its system
# processes (services, plug and play, the desktop) come up with a session's
# first program and keep the output it was given: a test's output pipe would
# stay open, and the test count as running, until the whole session ended.
# Here they come up first, with no output of anyone's, and go once the
# command is done (unless a session was up already, which is left alone).
if [ "${1:-}" = "--session" ]; then
  shift
  started=0
  if /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1; then started=1; fi
  "$wine" wineboot </dev/null >/dev/null 2>&1 || true
  status=0
  "$@" || status=$?
  if [ "$started" = 1 ]; then /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; fi
  exit "$status"
fi

exec "$wine" "$@"
