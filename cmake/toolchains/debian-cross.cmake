# The body of a cross build with Debian's cross compiler for the target
# CMAKE_SYSTEM_PROCESSOR (set by the per-target file that includes this).
# Target headers and libraries are looked for only in the target's trees:
#   /usr/<triple>            the cross toolchain's libc and libstdc++
#   /usr/lib/<triple>        Debian multiarch packages (libsqlite3-dev:<arch>)
#   /usr/local/<triple>      libraries unpacked by .ci/cross-check where
#                            multiarch cannot install them
# Built programs run under qemu-user (also for GoogleTest's test discovery).
set(CMAKE_SYSTEM_NAME Linux)
set(triple ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)

set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${triple})

# "/" lets find_library reach the multiarch directory /usr/lib/<triple>;
# the library architecture above keeps it off the build machine's own
# /usr/lib/x86_64-linux-gnu. Programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} /usr/local/${triple} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(ID3SIFT_QEMU NAMES qemu-${CMAKE_SYSTEM_PROCESSOR} qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(ID3SIFT_QEMU)
  # -L: the dynamic loader and libraries of a program that is not static.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ID3SIFT_QEMU} -L /usr/${triple})
endif()
