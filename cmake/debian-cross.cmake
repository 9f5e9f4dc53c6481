# Cross-building for a Debian architecture of scripts/deps/debian-architectures,
# named as HALVERNOOK_ARCHITECTURE (arm64, armhf, ...), against the sysroot that
# `scripts/install-deps --target ARCH` unpacks from the row's Debian release's
# packages: give it as CMAKE_SYSROOT. clang takes everything from there, the C
# library, libstdc++ and the start-up files included, so the program needs nothing
# newer than that release has, whichever Debian builds it; the architecture's
# binutils link it
if(NOT HALVERNOOK_ARCHITECTURE)
    message(FATAL_ERROR "name the Debian architecture as HALVERNOOK_ARCHITECTURE (a row of scripts/deps/debian-architectures)")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/debian-architectures.cmake)
halvernook_debian_architecture(${HALVERNOOK_ARCHITECTURE} row)
# try_compile's projects read this file too, and need the name
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HALVERNOOK_ARCHITECTURE)

set(crossTriple ${row_TRIPLET})
set(CMAKE_SYSTEM_NAME Linux)
# The triplet's CPU: aarch64, arm, riscv64
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${crossTriple})
set(CMAKE_LIBRARY_ARCHITECTURE ${crossTriple})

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
    message(FATAL_ERROR "give the ${HALVERNOOK_ARCHITECTURE} sysroot as CMAKE_SYSROOT "
        "(scripts/install-deps --target ${HALVERNOOK_ARCHITECTURE} makes one)")
endif()

# clang 14 knows no multiarch folders for RISC-V (Debian's later ones do): the
# sysroot's are named to it, the C library's headers after the C++ library's
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^riscv")
    set(CMAKE_C_FLAGS_INIT "-idirafter ${CMAKE_SYSROOT}/usr/include/${crossTriple}")
    set(CMAKE_CXX_FLAGS_INIT "-idirafter ${CMAKE_SYSROOT}/usr/include/${crossTriple}")
    foreach(kind EXE SHARED)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT
            " -B${CMAKE_SYSROOT}/usr/lib/${crossTriple} -L${CMAKE_SYSROOT}/usr/lib/${crossTriple}")
    endforeach()
endif()

# Libraries, headers and packages only from the sysroot and the dependency
# prefix, never from this machine; programs (wayland-scanner, pkg-config) from it
set(CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files and puts the sysroot before their paths
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${crossTriple}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The programs run here under the row's qemu user-mode emulator, with the
# sysroot's libraries (ld.so, Mesa) in place of this machine's
set(CMAKE_CROSSCOMPILING_EMULATOR ${row_QEMU} -L ${CMAKE_SYSROOT})
