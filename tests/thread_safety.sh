#!/bin/sh
# Runs clang's thread-safety analysis over the server library's units, as
# the build compiles them (their flags from compile_commands.json): a
# database call while the hub state is held, or a function on the HubState
# called without it, fails here (server/hub/state_lock.hpp). The units are
# only parsed, a few at a time.
#
# usage: thread_safety.sh <compile_commands.json> <clang++> <jobs>
set -eu
commands=$1
clang=$2
jobs=$3

# The analysis sees the hub state held only where a StateLock holds it: a
# plain lock of the state's cell anywhere in the program would slip past it.
top=$(cd "$(dirname "$0")/.." && pwd)
bypass=$(grep -rnE --include='*.cpp' --include='*.hpp' 'state(\.|->)lock\(\)' "$top/src" |
  grep -v '^[^:]*/src/server/hub/state_lock\.hpp:' || true)
if [ -n "$bypass" ]; then
  printf '%s\n' "$bypass" >&2
  echo "the hub state is locked above without a StateLock (server/hub/state_lock.hpp)" >&2
  exit 1
fi

# One command a line, for the server library's units only.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
sed -n 's/^ *"command": "\(.*\)",\{0,1\}$/\1/p' "$commands" | grep ' -o CMakeFiles/qev_server\.dir/' |
  sed -e 's/\\"/"/g' -e 's/ -o [^ ]*//' -e 's/ -Wno-subobject-linkage//' -e 's/^[^ ]* //' >"$list"
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "no unit of qev_server in $commands" >&2
  exit 1
fi

# Asio 1.22 misses clang 14's C++20 coroutines; the check names the one
# capability it turns into a hard error.
extra="-fsyntax-only -Wno-unknown-warning-option -DASIO_HAS_CO_AWAIT -DASIO_HAS_STD_COROUTINE -Wthread-safety -Werror=thread-safety"
export clang extra
# xargs gives each line to sh as one argument; the flags split where the
# build's command line did.
status=0
tr '\n' '\0' <"$list" | xargs -0 -P "$jobs" -n 1 sh -c 'eval "exec \"\$clang\" $extra $1"' sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "thread-safety check failed in the units above" >&2
  exit 1
fi
echo "thread-safety check: $count units of qev_server clean"
