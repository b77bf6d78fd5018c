# armhf: 32-bit, little-endian.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VELMORA_TRIPLET arm-linux-gnueabihf)
set(VELMORA_QEMU qemu-arm)
# GCC notes that GCC 7.1 changed how some std::vector iterators are passed on ARM: everything
# here is built by one compiler, so the note tells nothing.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
include(${CMAKE_CURRENT_LIST_DIR}/cross-sysroot.cmake)
