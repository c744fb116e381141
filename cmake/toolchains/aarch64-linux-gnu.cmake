# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# Target headers and libraries are looked for only in the target's trees:
#   /usr/aarch64-linux-gnu          the cross toolchain's libc and libstdc++
#   /usr/lib/aarch64-linux-gnu      Debian multiarch packages (libsqlite3-dev:arm64)
#   /usr/local/aarch64-linux-gnu    libraries unpacked by .ci/cross-check where
#                                multiarch cannot install them
# Built programs run under qemu-user (also for GoogleTest's test discovery).
#
#   cmake -S . -B build-cross-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# "/" lets find_library reach the multiarch directory /usr/lib/aarch64-linux-gnu;
# the library architecture above keeps it off the build machine's own
# /usr/lib/x86_64-linux-gnu. Programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/local/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ID3SIFT_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(ID3SIFT_QEMU)
  # -L: the dynamic loader and libraries of a program that is not static.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ID3SIFT_QEMU} -L /usr/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
