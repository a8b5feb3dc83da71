# Cross build for Windows on x86-64 on a Debian machine:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DQEV_WINDOWS_PREFIX=<prefix> ...
# with the packages that `scripts/install-deps.sh windows` installs and the
# libraries that scripts/windows-deps.sh builds into <prefix> (it prints the
# path). `make test-windows` does all of this.
#
# Everything links statically, so qev-server.exe and the test programs need
# no DLL beside them: the C and C++ runtimes, winpthreads, and every
# dependency from its static archive. The programs run under Wine, which
# also runs the test discovery at build time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX-threads flavour of the compiler: std::thread and std::mutex
# need it (the win32 flavour of GCC 12 has neither).
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile projects read this file again without the cache: the prefix
# travels in the environment for them.
if(NOT QEV_WINDOWS_PREFIX AND DEFINED ENV{QEV_WINDOWS_PREFIX})
  set(QEV_WINDOWS_PREFIX "$ENV{QEV_WINDOWS_PREFIX}")
endif()
if(NOT QEV_WINDOWS_PREFIX)
  message(FATAL_ERROR "QEV_WINDOWS_PREFIX must name the prefix that scripts/windows-deps.sh built")
endif()
set(ENV{QEV_WINDOWS_PREFIX} "${QEV_WINDOWS_PREFIX}")

set(CMAKE_FIND_ROOT_PATH "${QEV_WINDOWS_PREFIX}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config sees the prefix only, and every answer includes the libraries
# that a static link needs as well (Libs.private).
set(ENV{PKG_CONFIG_LIBDIR} "${QEV_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# -static: no libstdc++, libgcc or winpthread DLL. Objects with many
# sections (the request catalogue, gtest) need the big object format.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
