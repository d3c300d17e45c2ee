# Cross build for 64-bit Arm Linux on a Debian machine:
#
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
#
# Debian's cross compiler (g++-aarch64-linux-gnu) and the arm64 multiarch
# development packages (libcurl4-openssl-dev:arm64 and the like) sit beside
# the native ones, so the sysroot is / and the target's libraries live in
# /usr/lib/aarch64-linux-gnu. scripts/setup-arm64.sh installs all of it.
# Tests run under qemu-user; QEMU finds the arm64 loader and libraries in
# their multiarch folders on /, so it needs no QEMU_LD_PREFIX.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# CTest, test discovery and the fmhost tests run the target's programs
# through qemu-user (Debian's qemu-user or qemu-user-static).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(STV_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
  if(STV_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${STV_QEMU_AARCH64})
  endif()
endif()

# find_library and find_package look in /usr/lib/<architecture> of the
# target, never in the build machine's /usr/lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the target's .pc files, never the native ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
