#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need. Does nothing when all of them are present, so `make` may call it on
# every run; `apt-get update` runs only when something is missing.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (libFuzzer comes with clang's runtime)
  clang libclang-rt-14-dev
  # QUIC and TLS
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  # runtime, storage, crypto, text
  libasio-dev libsqlite3-dev libsodium-dev nettle-dev libicu-dev
  libcurl4-gnutls-dev libspdlog-dev libfmt-dev libcli11-dev
  # benchmark comparison only
  rapidjson-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
