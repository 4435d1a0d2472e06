# Linux on 64-bit ARM boards, cross-built with Debian's g++-aarch64-linux-gnu; the programs run
# here under qemu-aarch64 (Debian's qemu-user), which finds the target's libraries in the sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zorvi_target_root /usr/aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${zorvi_target_root})
include(${CMAKE_CURRENT_LIST_DIR}/crossheaders.cmake)
