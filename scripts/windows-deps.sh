#!/usr/bin/env bash
# Builds the static Windows (MinGW-w64, x86-64) libraries that the Windows
# build links, from Debian's own source packages, so that they are the same
# versions, with Debian's patches, as the libraries of the Linux build.
#
#   windows-deps.sh                 build the prefix unless it is there;
#                                   print its path as the last line
#   windows-deps.sh --print-prefix  only print the path
#
# The prefix is cached on this machine outside the tree, under
# $QEV_WINDOWS_DEPS (default ~/.cache/qev-server/windows-deps), in a folder
# named after a hash of this script, the compiler's version and the version
# of every source: any change builds a fresh prefix beside the old ones
# (which may be deleted by hand). A prefix is used only once it is whole.
#
# The builds are cut to what the project links, because a cold build is part
# of a cold CI run on two cores: static libraries only; no tools,
# documentation, tests or translations; no optional codec, protocol or
# feature we don't use; only the parts of a package we link are compiled
# (GnuTLS's library without its tools' own gnulib, GMP without its float,
# rational and printf parts, ICU's common library without converters,
# normalization, break iteration, IDNA and services, Nettle's two libraries,
# curl's library from its own MinGW makefile, with no configure script).
# Two chains of packages build at the same time, because much of the cost is
# configure scripts that keep one core busy each.
#
#   JOBS=N               parallel jobs of each make (default: every core)
#   QEV_WINDOWS_DEPS=DIR the cache root
#
# Needs what `install-deps.sh windows` installs (the deb-src entries too).
set -euo pipefail

host=x86_64-w64-mingw32
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
cache="${QEV_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/qev-server/windows-deps}"
jobs="${JOBS:-$(nproc)}"

# Source packages fetched with apt-get source, in the newest version the
# package lists offer (the one a fresh `install-deps.sh` installs natively).
# GnuTLS builds its own copy of libtasn1; gtest's source comes with
# libgtest-dev, and the header-only asio and CLI11 with their -dev packages.
sources=(gmp nettle gnutls28 ngtcp2 libsodium sqlite3 icu curl fmtlib spdlog)

newest_source() {
  local best="" v
  for v in $(apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best=$v; fi
  done
  echo "$best"
}

manifest() {
  echo "script $(sha256sum "$0" | cut -d' ' -f1)"
  echo "toolchain $(sha256sum "$root/cmake/mingw-w64-x86_64.cmake" | cut -d' ' -f1)"
  echo "compiler $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
  echo "runtime $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
  for s in "${sources[@]}"; do
    v="$(newest_source "$s")"
    if [ -z "$v" ]; then
      echo "windows-deps: no source package $s (are the deb-src entries there?)" >&2
      exit 1
    fi
    echo "$s $v"
  done
  for p in libgtest-dev libasio-dev libcli11-dev; do
    echo "$p $(dpkg-query -W -f='${Version}' "$p")"
  done
}

manifest_text="$(manifest)"
key="$(printf '%s\n' "$manifest_text" | sha256sum | cut -c1-16)"
prefix="$cache/$key"

if [ "${1:-}" = "--print-prefix" ]; then
  echo "$prefix"
  exit 0
fi
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # another build of the same machine finishes first
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }

# A run that stopped part way keeps the packages it finished (each step
# leaves a mark once it has installed) and goes on from there.
work="$cache/$key.work"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$work"
printf '%s\n' "$manifest_text" >"$prefix/manifest"
echo "windows-deps: building the Windows libraries into $prefix (logs in $work)" >&2

export CC="$host-gcc-posix" CXX="$host-g++-posix" AR="$host-ar" RANLIB="$host-ranlib"
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG=pkg-config PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
# Configure scripts must not find the build machine's libraries.
unset PKG_CONFIG_SYSROOT_DIR
# Most of a configure script's time, and of libtool's, is spent starting
# small processes. Started as /bin/sh, they look for a shell with more
# features and run themselves again under bash; dash starts processes at a
# fraction of the cost and runs them (and the libtool and Makefiles they
# write, which take the shell configure ran under) to the same results.
export CONFIG_SHELL=/bin/dash
configure() {  # configure <script> <arguments>: runs the script under dash
  "$CONFIG_SHELL" "$@"
}

# A build from clean sources happens once: no dependency files for a rebuild.
autotools=(--host="$host" --prefix="$prefix" --enable-static --disable-shared
  --disable-dependency-tracking)
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O2
  -DCMAKE_CXX_FLAGS_RELEASE=-O2
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
  -DQEV_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=)

fetch() {  # fetch <source package>: unpacks it with Debian's patches applied
  rm -rf "$work/$1"-* "$work/$1"_*
  (cd "$work" && apt-get source -qq -o APT::Sandbox::User=root "$1" >/dev/null)
  find "$work" -maxdepth 1 -type d -name "$1-*" | head -1
}

build_gmp() {
  local src; src="$(fetch gmp)"
  # The +dfsg tarball leaves out the manual; its Makefile still names it.
  mkdir -p "$src/doc" && printf 'all:\ninstall:\nclean:\ndistclean:\ncheck:\n' >"$src/doc/Makefile.in"
  # Nettle and GnuTLS use the integer (mpz) and low-level (mpn) functions
  # only: the float, rational, printf and scanf parts are left out of the
  # library, and so are the folders that would compile them. The assembly
  # is the generic x86-64 one (no fat binary), which every x86-64 CPU runs.
  local parts=(SUBDIRS="mpn mpz rand" MPF_OBJECTS= MPQ_OBJECTS= PRINTF_OBJECTS= SCANF_OBJECTS=)
  (cd "$src" && configure ./configure "${autotools[@]}" --disable-cxx &&
    make -j"$jobs" "${parts[@]}" && make "${parts[@]}" install)
}

build_nettle() {
  local src; src="$(fetch nettle)"
  # fat: the SHA and AES instructions are picked at run time, as Debian does.
  # The two libraries only: no tools, examples or tests.
  (cd "$src" && configure ./configure "${autotools[@]}" --enable-fat --disable-documentation \
    --disable-openssl &&
    make -j"$jobs" libnettle.a libhogweed.a &&
    make install-headers install-static install-pkgconfig)
}

build_gnutls() {
  local src; src="$(fetch gnutls28)"
  # Of Debian's changes to the build system, one reaches what is built
  # here: a gnulib module added to gl/Makefile.am, whose Makefile.in is made
  # again (seconds, where autoreconf takes a minute). The others are not
  # built (tests, guile) or change nothing in it (configure.ac's message
  # catalogue name, used only with translations; gnulib-comp.m4's list of
  # files). Rules that would remake the rest are switched off at configure
  # (--disable-maintainer-mode). Any other patch to the build system needs
  # a look, and a full autoreconf perhaps: the build stops and names it.
  local touched
  touched="$(cd "$src" && while read -r patch; do
      sed -n 's|^+++ [^/]*/||p' "debian/patches/$patch" | sed "s|^|$patch:|"
    done < <(grep -v '^#' debian/patches/series) |
    awk -F: '$2 ~ /(^|\/)(configure\.ac|Makefile\.am|[^\/]*\.m4)$/ && $2 !~ /^(tests|guile)\//' |
    sort -u | tr '\n' ' ')"
  if [ "$touched" != "14_version_gettextcat.diff:configure.ac 51_add-gnulib-linkedhash-list-module.diff:gl/Makefile.am 51_add-gnulib-linkedhash-list-module.diff:m4/gnulib-comp.m4 " ]; then
    echo "windows-deps: Debian's GnuTLS patches change the build system anew: $touched" >&2
    return 1
  fi
  (cd "$src" && automake gl/Makefile)
  # What a TLS 1.3 (QUIC) endpoint with X.509 certificates needs: no
  # TLS 1.2-only key exchanges (SRP, anonymous, finite-field DHE), GOST,
  # heartbeat, DTLS-SRTP, OCSP, PKCS#11, TPM, compression, IDN, the C++ or
  # OpenSSL-compatible libraries; no compiler-warning probes (hundreds of
  # compiler runs in configure).
  (cd "$src" && configure ./configure "${autotools[@]}" --disable-maintainer-mode --disable-doc --disable-manpages \
    --disable-tools --disable-cxx --disable-tests --disable-full-test-suite \
    --disable-valgrind-tests --disable-nls --disable-guile --disable-libdane \
    --disable-gtk-doc --disable-openssl-compatibility --disable-bash-tests \
    --disable-gcc-warnings --disable-srp-authentication --disable-anon-authentication \
    --disable-dhe --disable-gost --disable-heartbeat-support \
    --disable-dtls-srtp-support --disable-ocsp \
    --with-included-libtasn1 --with-included-unistring --without-p11-kit \
    --without-idn --without-zlib --without-brotli --without-zstd \
    --without-tpm --without-tpm2 &&
    # The library and the gnulib it uses; the tools' own gnulib (src/gl)
    # is not built.
    make -j"$jobs" -C gl && make -j"$jobs" -C lib &&
    make -C lib install)
  # The header declares its one exported variable (gnutls_free) as a DLL
  # import unless it is built into the library itself; a static link has
  # no import to find.
  sed -i 's/#if !defined(GNUTLS_INTERNAL_BUILD) && defined(_WIN32)/#if 0/' \
    "$prefix/include/gnutls/gnutls.h"
  grep -q '^#if 0$' "$prefix/include/gnutls/gnutls.h"
}

build_ngtcp2() {
  local src; src="$(fetch ngtcp2)"
  cmake -S "$src" -B "$src/build" "${cmake_args[@]}" -DENABLE_LIB_ONLY=ON \
    -DENABLE_GNUTLS=ON -DENABLE_OPENSSL=OFF -DENABLE_SHARED_LIB=OFF -DENABLE_STATIC_LIB=ON
  cmake --build "$src/build" -j"$jobs"
  cmake --install "$src/build"
  # The static archives carry a suffix, and their users must not expect
  # DLL imports.
  for pc in libngtcp2 libngtcp2_crypto_gnutls; do
    sed -i -e 's/-lngtcp2_crypto_gnutls$/-lngtcp2_crypto_gnutls_static/' \
      -e 's/-lngtcp2$/-lngtcp2_static/' -e 's/^Cflags: \(.*\)/Cflags: \1 -DNGTCP2_STATICLIB/' \
      "$prefix/lib/pkgconfig/$pc.pc"
  done
  sed -i 's/^Requires.private:.*/Requires.private: gnutls/' "$prefix/lib/pkgconfig/libngtcp2_crypto_gnutls.pc"
  grep -q '^Requires' "$prefix/lib/pkgconfig/libngtcp2_crypto_gnutls.pc" ||
    echo 'Requires.private: gnutls' >>"$prefix/lib/pkgconfig/libngtcp2_crypto_gnutls.pc"
}

build_sodium() {
  local src; src="$(fetch libsodium)"
  (cd "$src" && autoreconf -fi >/dev/null 2>&1 && configure ./configure "${autotools[@]}" &&
    make -j"$jobs" && make install)
}

build_sqlite() {
  local src; src="$(fetch sqlite3)"
  # The amalgamation is generated by native tools (tclsh and a few helpers);
  # it is then compiled once with the options of Debian's own build.
  (cd "$src" && mkdir -p native && cd native &&
    CC=gcc CFLAGS=-O0 CPPFLAGS= LDFLAGS= configure ../configure >/dev/null && make sqlite3.c >/dev/null)
  local defines
  defines="$(sed -n '/^export CFLAGS += /,/^$/p' "$src/debian/rules" |
    grep -oE -- '-DSQLITE_[A-Z0-9_]+(=[0-9]+)?' | tr '\n' ' ')"
  # shellcheck disable=SC2086
  "$CC" -O2 $defines -c "$src/native/sqlite3.c" -o "$src/native/sqlite3.o"
  "$AR" rcs "$prefix/lib/libsqlite3.a" "$src/native/sqlite3.o"
  cp "$src/native/sqlite3.h" "$src/native/sqlite3ext.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=\${pcfiledir}/../..
Name: SQLite
Description: SQL database engine
Version: $(cat "$src/VERSION")
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
}

build_icu() {
  local src; src="$(fetch icu)"
  # Only the common library (case mapping and character properties, whose
  # tables are compiled into it) with the stub data library: the server
  # loads no ICU data file. Of the common library, converters,
  # normalization (and with it break iteration and IDNA) and the service
  # registry are switched off, as ICU's configuration header provides:
  # lowercasing, UTF-8 to UTF-16 and the character properties we ask for
  # use none of them. The installed configuration header carries the same
  # switches, so that its users see the library as it was built.
  # A cross build of ICU wants a native build tree, of which it reads only
  # two make fragments: where the native data tools are and how to run them
  # (nothing runs them here), and how to name the current folder without
  # asking Windows' cmd. They are written as the native tree's configure and
  # make would write them on Linux, without building that tree.
  local switches="-DUCONFIG_NO_CONVERSION=1 -DUCONFIG_NO_NORMALIZATION=1 -DUCONFIG_NO_SERVICE=1"
  local version
  version="$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$src/source/common/unicode/uvernum.h")"
  mkdir -p "$src/native/config"
  { grep '^CURR_FULL_DIR' "$src/source/icudefs.mk.in"; echo; } >"$src/native/config/icucross.inc"
  grep -q '^CURR_FULL_DIR?=' "$src/native/config/icucross.inc"
  cat >"$src/native/config/icucross.mk" <<EOF
CROSS_ICU_VERSION=$version
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=LD_LIBRARY_PATH=\$(TOOLLIBDIR):\$(cross_buildroot)/stubdata:\$(cross_buildroot)/tools/ctestfw:\$\$LD_LIBRARY_PATH
PKGDATA_INVOKE=LD_LIBRARY_PATH=\$(cross_buildroot)/stubdata:\$(cross_buildroot)/tools/ctestfw:\$(TOOLLIBDIR):\$\$LD_LIBRARY_PATH 

EOF
  (mkdir -p "$src/cross" && cd "$src/cross" &&
    CPPFLAGS="$CPPFLAGS $switches" configure ../source/configure "${autotools[@]}" \
      --with-cross-build="$src/native" \
      --disable-tools --disable-tests --disable-samples --disable-extras \
      --disable-icuio --disable-layoutex --with-data-packaging=static &&
    mkdir -p lib bin && make -j"$jobs" -C stubdata && make -j"$jobs" -C common &&
    make -C stubdata install && make -C common install)
  local d
  for d in $switches; do
    d="${d#-D}"
    sed -i "/^#define __UCONFIG_H__/a #define ${d%=*} ${d#*=}" "$prefix/include/unicode/uconfig.h"
  done
  grep -q '^#define UCONFIG_NO_SERVICE 1$' "$prefix/include/unicode/uconfig.h"
  cat >"$prefix/lib/pkgconfig/icu-uc.pc" <<EOF
prefix=\${pcfiledir}/../..
Name: icu-uc
Description: International Components for Unicode: common library, no data
Version: $version
Libs: -L\${prefix}/lib -lsicuuc -lsicudt
Libs.private: -ladvapi32
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
EOF
}

build_curl() {
  local src; src="$(fetch curl)"
  # HTTPS through Windows' own TLS (Schannel, on top of SSPI), which trusts
  # the system's certificate store as every other Windows program does; the
  # resolver runs in a thread. Built by curl's own makefile for MinGW
  # (lib/Makefile.mk, with the hand-written lib/config-win32.h) rather than
  # its configure script, which costs more than compiling the library.
  # Every protocol but HTTP(S) is left out, and so are NTLM and LDAP.
  local off="" p
  for p in FTP FILE LDAP LDAPS RTSP DICT TELNET TFTP POP3 IMAP SMTP GOPHER MQTT SMB NTLM; do
    off+=" -DCURL_DISABLE_$p"
  done
  # Its object folder is named after the compiler's target and is not a
  # prerequisite of the objects: made first, for a parallel make.
  mkdir -p "$src/lib/$host"
  CPPFLAGS="-DCURL_STATICLIB$off" CFLAGS="-O2" \
    make -C "$src/lib" -f Makefile.mk -j"$jobs" CFG=-schannel-sspi-ipv6 libcurl.a
  cp "$src/lib/libcurl.a" "$prefix/lib/"
  mkdir -p "$prefix/include/curl"
  cp "$src"/include/curl/*.h "$prefix/include/curl/"
  cat >"$prefix/lib/pkgconfig/libcurl.pc" <<EOF
prefix=\${pcfiledir}/../..
Name: libcurl
Description: Library to transfer files with HTTP and HTTPS
Version: $(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"/\1/p' "$src/include/curl/curlver.h")
Libs: -L\${prefix}/lib -lcurl
Libs.private: -lbcrypt -ladvapi32 -lcrypt32 -lws2_32
Cflags: -I\${prefix}/include -DCURL_STATICLIB
EOF
}

build_fmt_spdlog() {
  local src; src="$(fetch fmtlib)"
  cmake -S "$src" -B "$src/build" "${cmake_args[@]}" -DFMT_DOC=OFF -DFMT_TEST=OFF
  cmake --build "$src/build" -j"$jobs" && cmake --install "$src/build"
  src="$(fetch spdlog)"
  cmake -S "$src" -B "$src/build" "${cmake_args[@]}" -DSPDLOG_FMT_EXTERNAL=ON \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
  cmake --build "$src/build" -j"$jobs" && cmake --install "$src/build"
}

build_gtest() {
  cmake -S /usr/src/googletest -B "$work/googletest" "${cmake_args[@]}"
  cmake --build "$work/googletest" -j"$jobs" && cmake --install "$work/googletest"
}

copy_headers() {
  # Header-only: the same files serve every architecture.
  cp -r /usr/include/asio /usr/include/asio.hpp /usr/include/CLI "$prefix/include/"
}

# The prefix names no absolute path of itself: the .pc files find it from
# where they lie, and libtool's archives (which only the next configure
# script would read) go, as Debian's packages drop them.
relocatable() {
  rm -f "$prefix"/lib/*.la
  local pc
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    if [ -f "$pc" ]; then sed -i "s|$prefix|\${pcfiledir}/../..|g" "$pc"; fi
  done
}

step() {  # step <name>: runs build_<name> with its output in a log
  local start=$SECONDS
  [ -f "$prefix/.built-$1" ] && return 0
  # In a subshell of its own, not tested by an if, so that set -e stops the
  # build at its first failing command.
  (set -e; "build_$1"; times >"$work/$1.times") >"$work/$1.log" 2>&1 &
  if ! wait $!; then
    echo "windows-deps: $1 failed; the end of $work/$1.log:" >&2
    tail -30 "$work/$1.log" >&2
    return 1
  fi
  relocatable
  touch "$prefix/.built-$1"
  # The CPU time of the step and of every process it waited for.
  local cpu
  cpu="$(tail -n 1 "$work/$1.times" | tr 'ms' '  ' |
    awk '{ printf "%d", $1 * 60 + $2 + $3 * 60 + $4 }')"
  echo "windows-deps: $1 built in $((SECONDS - start)) s ($cpu CPU-seconds)" >&2
}

# The TLS chain is the longest; the rest builds beside it, two steps of
# priority below it, so that where the two compete for a processor the TLS
# chain goes first (in CI both take only what the suites leave, and the
# other chain has minutes to spare). Each chain stops at its first failing
# step through set -e: chaining the steps with && would switch set -e off
# inside them, and a failing command in the middle of a build function
# would go unnoticed.
(set -e; step gmp; step nettle; step gnutls; step ngtcp2) &
tls_chain=$!
(set -e; renice -n $(($(nice) + 2)) -p "$BASHPID" >/dev/null
  step icu; step sqlite; step sodium; step curl; step fmt_spdlog; step gtest) &
other_chain=$!
copy_headers
status=0
wait "$tls_chain" || status=1
wait "$other_chain" || status=1
[ "$status" -eq 0 ] || exit 1

rm -rf "$work"
touch "$prefix/.complete"
echo "$prefix"
