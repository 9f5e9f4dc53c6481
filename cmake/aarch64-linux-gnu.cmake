# Cross-building for 64-bit ARM Linux (arm64) with Debian's aarch64 compilers,
# against the sysroot that `scripts/install-deps --target arm64` unpacks from
# Debian's arm64 packages: give it as CMAKE_SYSROOT. The compilers bring their
# own arm64 C and C++ libraries; the sysroot has the rest (X11, Wayland, EGL, GLES)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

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
