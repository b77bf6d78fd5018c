# s390x: 64-bit, big-endian.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELMORA_TRIPLET s390x-linux-gnu)
set(VELMORA_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
