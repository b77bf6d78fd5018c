# armhf: 32-bit, little-endian.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELMORA_TRIPLET arm-linux-gnueabihf)
set(VELMORA_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
