#!/bin/bash
# Runs every fuzz target of a fuzz build for a while: run.sh <build> <seconds> <jobs>.
# Exits non-zero when any target found something (a crash, undefined
# behaviour, a leak, a timeout or a failed cross-check), which it saves in
# <build>/findings.
set -u
build=$1 seconds=$2 jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/findings"
# A dictionary for the JSON readers: punctuation, literals, and every key,
# tag and name the protocol declares, drawn from the declarations as they
# stand today.
dict="$build/json.dict"
{
  printf '%s\n' '"{\""' '"\":"' '","' '"["' '"]"' '"}"' '"null"' '"true"' '"false"' '"-1"' '"1.5e3"' \
    '"\\u00e9"' '"\\ud83d\\ude00"'
  grep -rhoE 'json::(field<[^>]*>|struct_variant|unit_variant|tagged_as|tagged)\("[^"]+"(, "[^"]+")?' "$here/../src/proto" |
    grep -oE '"[^"]+"' | sort -u | sed 's/^"\(.*\)"$/"\\"\1\\""/'
  grep -rhoE '\{[a-z_0-9]+, "[a-z_0-9]+"\}' "$here/../src/proto" | grep -oE '"[^"]+"' | sort -u |
    sed 's/^"\(.*\)"$/"\\"\1\\""/'
} >"$dict"
run_one() {
  local target=$1 build=$2 seconds=$3 here=$4
  local name=$(basename "$target")
  local corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  local seeds=() dict=()
  [ -d "$here/seeds/$name" ] && seeds=("$here/seeds/$name")
  case $name in frame_fuzz|tagged_fuzz|file_request_fuzz|poker_fuzz|stored_fuzz|skin_fuzz) dict=(-dict="$build/json.dict") ;; esac
  if "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$name-" "$corpus" "${seeds[@]}" >"$build/findings/$name.log" 2>&1; then
    echo "$name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/findings/$name.log" | awk '{print $2}') runs, nothing found"
  else
    echo "$name: FOUND SOMETHING, see $build/findings/$name.log"
    return 1
  fi
}
export -f run_one
ls "$build"/fuzz/*_fuzz | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$build" "$seconds" "$here"
