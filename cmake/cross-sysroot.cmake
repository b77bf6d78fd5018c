# The part the cross toolchain files share. The compiler is Debian's cross compiler, whose own
# libc6-dev-*-cross gives libc and libstdc++; utf8proc and GoogleTest come from the private
# sysroot that scripts/setup-cross unpacks (VELMORA_SYSROOT, by default sysroot/ in the build
# directory), and qemu-user runs the programs and the test discovery with that sysroot as its
# root for libraries (-L), so no foreign package is installed on the machine.
# Set before: VELMORA_TRIPLET, VELMORA_QEMU, CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${VELMORA_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VELMORA_TRIPLET})

if(NOT VELMORA_SYSROOT)
    set(VELMORA_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
endif()
set(VELMORA_SYSROOT "${VELMORA_SYSROOT}" CACHE PATH "The unpacked foreign packages (scripts/setup-cross)")
# try_compile projects read this file again, in another binary directory.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_SYSROOT)
if(NOT EXISTS "${VELMORA_SYSROOT}/usr/lib/${VELMORA_TRIPLET}")
    message(FATAL_ERROR "No sysroot at ${VELMORA_SYSROOT}: run scripts/setup-cross first")
endif()

set(CMAKE_FIND_ROOT_PATH "${VELMORA_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELMORA_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_SYSROOT}/usr/lib/${VELMORA_TRIPLET}/pkgconfig")
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_QEMU} -L "${VELMORA_SYSROOT}")
