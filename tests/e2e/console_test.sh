#!/bin/sh
# The server as its users meet it in a terminal: run in a pseudo-terminal
# (script(1)) with a data folder and a community named in several scripts.
# The Windows server runs under Wine there, its standard handles Wine's
# console on that terminal.
#   - The banner shows both names as they are. (On Windows the program
#     writes a console UTF-16, which Wine's console shows in the terminal's
#     UTF-8; handed over a byte at a time the text came out as "DÃ¤tÃ¤".)
#   - Ctrl+C typed in the terminal ends the program: "Shutting down...",
#     then exit status 0. (On Windows it once stopped the server and then
#     never ended.)
#
# Usage: console_test.sh SERVER_COMMAND... (the program, after its runner
# if it has one); no argument may hold a single quote.
# Exit status 0 when it passes; what went wrong on standard error otherwise.
set -eu

command=""
for arg in "$@"; do command="$command '$arg'"; done
scale="${QEV_TEST_TIME_SCALE:-1}"
# Waits for what must happen: long, and over as soon as it happens.
start_wait=$((180 * scale))
end_wait=$((60 * scale))

dir="$(mktemp -d "${TMPDIR:-/tmp}/qev-console.XXXXXX")"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  exec 3>&- 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

name='Dätä Ωmega 数据 ñ'
export LC_ALL=C.UTF-8

# What the terminal shows, as text: Wine's console draws with escape
# sequences, moves the cursor over a blank ("ESC[1C") and ends lines in
# "\r\n".
screen() {
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g' "$dir/out"
}

fail() {
  echo "FAILED: $1" >&2
  echo "--- the terminal showed:" >&2
  screen >&2 || true
  exit 1
}

# wait_for SECONDS COMMAND...: runs COMMAND every fifth of a second until it
# succeeds (0) or the time is up (1).
wait_for() {
  deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

shows() { screen | grep -qF -- "$1"; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# The terminal's input comes from a FIFO, so that the test types into it
# when it chooses; wide enough that no banner line wraps.
mkfifo "$dir/in"
cd "$dir"
script -q -f -e -c "stty cols 250 rows 60; exec $command --data '$name' --name '$name' --bind 127.0.0.1:0 --directory off" \
  /dev/null <"$dir/in" >"$dir/out" 2>&1 &
pid=$!
exec 3>"$dir/in"

started() { shows "Press Ctrl+C to stop." || ended; }
wait_for "$start_wait" started || fail "no banner within ${start_wait} s"
ended && fail "the program ended before Ctrl+C"
shows "Qev server \"$name\" is running on UDP" || fail "the banner does not show the community's name as it is"
shows "Data folder: $name" || fail "the banner does not show the data folder's name as it is"
[ -d "$dir/$name" ] || fail "the data folder was not made under its name"

# Ctrl+C, as the terminal sends it.
printf '\003' >&3
wait_for "$end_wait" ended || fail "the program did not end within ${end_wait} s of Ctrl+C"
shows "Shutting down..." || fail "no \"Shutting down...\" after Ctrl+C"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after Ctrl+C"
echo "passed"
