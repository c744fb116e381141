# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu).
# Target headers and libraries are looked for only in the target's trees:
#   /usr/s390x-linux-gnu          the cross toolchain's libc and libstdc++
#   /usr/lib/s390x-linux-gnu      Debian multiarch packages (libsqlite3-dev:s390x)
#   /usr/local/s390x-linux-gnu    libraries unpacked by .ci/cross-check where
#                                multiarch cannot install them
# Built programs run under qemu-user (also for GoogleTest's test discovery).
#
#   cmake -S . -B build-cross-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

# "/" lets find_library reach the multiarch directory /usr/lib/s390x-linux-gnu;
# the library architecture above keeps it off the build machine's own
# /usr/lib/x86_64-linux-gnu. Programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu /usr/local/s390x-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ID3SIFT_QEMU NAMES qemu-s390x qemu-s390x-static)
if(ID3SIFT_QEMU)
  # -L: the dynamic loader and libraries of a program that is not static.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ID3SIFT_QEMU} -L /usr/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
