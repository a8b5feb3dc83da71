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

# Wine's server and its own processes (services, plug and play, and the
# desktop, which the first program to open a console starts) come up with a
# server's first program and inherit its outputs, which they keep open as
# long as the server lives: ctest would wait for that program until the end
# of the whole run, one of its parallel slots taken all along. So a program
# with no outputs starts them (`start` gives its child a console of its
# own), under the lock, and whoever comes next finds them up. The server
# answers 0 only to the call that started it; that call prints 1.
up() {
  (
    flock 9
    if /usr/lib/wine/wineserver "$1" </dev/null >/dev/null 2>&1 9>&-; then
      "$wine" cmd /c start /wait cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
      echo 1
    fi
  ) 9>"$WINEPREFIX.lock"
}

# --session COMMAND...: runs a (Linux) command, such as the build or ctest,
# with one Wine server kept up for all its programs, ended once it is done
# (unless one was up already, which is left alone).
if [ "${1:-}" = "--session" ]; then
  shift
  started="$(up -p)"
  status=0
  "$@" || status=$?
  if [ "$started" = 1 ]; then /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; fi
  exit "$status"
fi

# Outside a session, one server is kept up for 30 s past the last program
# rather than started and ended around each.
up -p30 >/dev/null
exec "$wine" "$@"
