# Cross build for Linux on AArch64 on a Debian x86-64 machine:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
# with the packages that `scripts/install-deps.sh aarch64` installs.
#
# There is no sysroot: Debian's multiarch puts the arm64 libraries in
# /usr/lib/aarch64-linux-gnu beside the native ones, and the cross compiler
# already searches there. The built programs (the tests, and the test
# discovery that runs them at build time) run under qemu-user, which finds
# the arm64 loader and libraries at their multiarch paths; binfmt_misc is not
# needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# pkg-config reads the arm64 .pc files only: they name the multiarch
# library folder, and the headers under /usr/include are shared.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(QEV_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEV_QEMU_AARCH64})
