#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks
# need. Does nothing when all of them are present, so `make` may call it on
# every run; `apt-get update` runs only when something is missing.
#
#   install-deps.sh            the native build
#   install-deps.sh aarch64    also the cross build for Linux on AArch64
#   install-deps.sh windows    also the cross build for Windows on x86-64
#
# The cross build uses Debian's multiarch: the arm64 -dev packages install
# beside the native ones (they are all Multi-Arch: same, with headers that
# agree between architectures), their libraries go to
# /usr/lib/aarch64-linux-gnu, and the arm64 loader to
# /lib/ld-linux-aarch64.so.1, where qemu-user finds it without binfmt_misc.
# apt keeps each native library at the same version as its arm64 twin, so
# adding the arm64 set may upgrade a few native libraries; it never removes
# one.
#
# Debian ships no MinGW build of the libraries we link, so the Windows build
# compiles them from Debian's own source packages (scripts/windows-deps.sh):
# this mode adds a deb-src entry for each suite the machine already uses, so
# that `apt-get source` fetches exactly the versions the Linux build links.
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

# The cross compiler, the emulator that runs the tests, and the arm64 build
# of every library that is not header-only (asio and CLI11 come from the
# native list above). The benchmarks are not cross-built.
aarch64_packages=(
  g++-aarch64-linux-gnu qemu-user-static
  libgtest-dev:arm64 libgmock-dev:arm64
  libngtcp2-dev:arm64 libngtcp2-crypto-gnutls-dev:arm64 libgnutls28-dev:arm64
  libsqlite3-dev:arm64 libsodium-dev:arm64 nettle-dev:arm64 libicu-dev:arm64
  libcurl4-gnutls-dev:arm64 libspdlog-dev:arm64 libfmt-dev:arm64
)

# The MinGW-w64 cross compiler with POSIX threads (std::thread and std::mutex
# through winpthreads), Wine to run the tests, and what building the
# dependencies from source takes: dpkg-dev unpacks source packages, the
# autotools regenerate libsodium's configure, tclsh generates SQLite's
# amalgamation.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine64 dpkg-dev m4 autoconf automake libtool tcl make
)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
update=false

case "${1:-}" in
  "") ;;
  aarch64)
    packages+=("${aarch64_packages[@]}")
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      echo "install-deps: adding the arm64 architecture"
      "${sudo_cmd[@]}" dpkg --add-architecture arm64
      update=true  # the package lists have no arm64 entries yet
    fi
    ;;
  windows)
    packages+=("${windows_packages[@]}")
    if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo "install-deps: adding deb-src entries for Debian's source packages"
      src=/etc/apt/sources.list.d/qev-deb-src.sources
      if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
          "${sudo_cmd[@]}" tee "$src" >/dev/null
      else
        sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list |
          "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/qev-deb-src.list >/dev/null
      fi
      update=true  # the package lists have no source entries yet
    fi
    ;;
  *)
    echo "usage: install-deps.sh [aarch64|windows]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ "$update" = false ] && exit 0

export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] && exit 0
echo "install-deps: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
