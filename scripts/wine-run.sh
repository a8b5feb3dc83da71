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

# A test run starts hundreds of Wine processes one after another: one Wine
# server kept up between them (30 s after the last one ends) instead of one
# started and ended around each, which raced with the next one's start.
# The first program of a new server also starts Wine's own services, which
# inherit its outputs and keep them open as long as the server lives: ctest
# then waited for that program until the end of the whole run, one of its
# parallel slots taken all along; the desktop process, started by the first
# program that opens a console, did the same. So a program with no outputs
# starts both (`start` gives its child a console of its own; the server
# answers 0 only to the call that started it), and the others wait for it
# under the lock.
(
  flock 9
  if /usr/lib/wine/wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" cmd /c start /wait cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

exec "$wine" "$@"
