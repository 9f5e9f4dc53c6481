# Cross-building for 64-bit ARM Linux (arm64) against the sysroot that
# `scripts/install-deps --target arm64` unpacks from Debian 12's arm64 packages:
# give it as CMAKE_SYSROOT. clang takes everything from there, the C library,
# libstdc++ and the start-up files included, so the program needs nothing newer
# than Debian 12 has, whichever Debian builds it; binutils for aarch64 link it
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(crossTriple aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${crossTriple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${crossTriple})
set(CMAKE_ASM_COMPILER_TARGET ${crossTriple})
foreach(tool AR RANLIB STRIP OBJCOPY OBJDUMP READELF NM)
    string(TOLOWER ${tool} name)
    find_program(CMAKE_${tool} ${crossTriple}-${name} REQUIRED)
endforeach()

# As Debian's own compilers link: only the libraries a program really calls
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--as-needed")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--as-needed")

if(NOT CMAKE_SYSROOT)
    message(FATAL_ERROR "give the arm64 sysroot as CMAKE_SYSROOT (scripts/install-deps --target arm64 makes one)")
endif()

# Libraries, headers and packages only from the sysroot and the dependency
# prefix, never from this machine; programs (wayland-scanner, pkg-config) from it
set(CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and puts the sysroot before their paths
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The arm64 programs run here under qemu's user-mode emulator, with the sysroot's
# libraries (ld.so, Mesa) in place of this machine's
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L ${CMAKE_SYSROOT})
