# Read by cpack for each package it makes, after the build

if(CPACK_GENERATOR STREQUAL "DEB")
    # cpack dates the package's files and its members by it; the build's own date
    # when none is given here (packaging/SourceDate.cmake)
    if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
        set(ENV{SOURCE_DATE_EPOCH} ${CPACK_HALVERNOOK_SOURCE_DATE_EPOCH})
    endif()
    include(${CPACK_HALVERNOOK_WORK_DIR}/program-path.cmake)
    if(NOT EXISTS ${programPath})
        message(FATAL_ERROR "Debian package: ${programPath} is missing; build the project before running cpack")
    endif()

    string(RANDOM LENGTH 8 runId)
    set(workDir ${CPACK_HALVERNOOK_WORK_DIR}/shlibdeps-${runId})
    file(MAKE_DIRECTORY ${workDir}/debian)

    # The empty library that stands for what GLFW loads at run time (see Packaging.cmake)
    file(WRITE ${workDir}/empty.c "")
    set(linkLibraries "")
    foreach(library IN LISTS CPACK_HALVERNOOK_RUNTIME_LIBRARIES)
        list(APPEND linkLibraries -l:${library})
    endforeach()
    # Cross-built: the libraries, their packages and symbols are the sysroot's
    set(sysrootFlags "")
    set(shlibdepsCommand dpkg-shlibdeps)
    if(CPACK_HALVERNOOK_SYSROOT)
        set(sysrootFlags --sysroot=${CPACK_HALVERNOOK_SYSROOT})
        set(crossTriplet ${CPACK_HALVERNOOK_TRIPLET})
        execute_process(COMMAND dpkg-architecture -t ${crossTriplet} -qDEB_HOST_ARCH
            OUTPUT_VARIABLE crossArch OUTPUT_STRIP_TRAILING_WHITESPACE)
        set(shlibdepsCommand ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${crossArch} DEB_HOST_MULTIARCH=${crossTriplet}
            DEB_HOST_GNU_TYPE=${crossTriplet} dpkg-shlibdeps --admindir=${CPACK_HALVERNOOK_SYSROOT}/var/lib/dpkg
            -S${CPACK_HALVERNOOK_SYSROOT})
    endif()
    execute_process(COMMAND ${CPACK_HALVERNOOK_C_COMPILER} ${sysrootFlags} -shared -fPIC -o ${workDir}/runtime-needs.so
            ${workDir}/empty.c -Wl,--no-as-needed ${linkLibraries}
        ERROR_VARIABLE linkErrors RESULT_VARIABLE linkResult)
    if(NOT linkResult EQUAL 0)
        file(REMOVE_RECURSE ${workDir})
        message(FATAL_ERROR "Debian package: could not link against the libraries GLFW loads at run time "
            "(scripts/install-deps installs them):\n${linkErrors}")
    endif()

    # dpkg-shlibdeps wants a debian/control to read, so it gets a minimal one of its own
    file(WRITE ${workDir}/debian/control "Source: halvernook\n\nPackage: halvernook\nArchitecture: any\n")
    execute_process(COMMAND ${shlibdepsCommand} -O -e${programPath} -e${workDir}/runtime-needs.so
        WORKING_DIRECTORY ${workDir}
        OUTPUT_VARIABLE shlibdepsOutput ERROR_VARIABLE shlibdepsErrors RESULT_VARIABLE shlibdepsResult)
    file(REMOVE_RECURSE ${workDir})
    if(shlibdepsResult EQUAL 0 AND shlibdepsOutput MATCHES "shlibs:Depends=([^\n]+)")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
        # Drivers loaded by path, which dpkg-shlibdeps cannot see (see Packaging.cmake)
        foreach(package IN LISTS CPACK_HALVERNOOK_EXTRA_DEPENDS)
            string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${package}")
        endforeach()
        # libdecor loads the plugin that draws the title bar at run time and only recommends
        # one: installed without recommends, or with a libdecor that came without it, the
        # window has no title bar, border or close control on GNOME and weston. Debian's
        # plugins provide libdecor-0-plugin-1; the cairo one is libdecor's own choice
        if(CPACK_DEBIAN_PACKAGE_DEPENDS MATCHES "(^|, )libdecor-0-0( |,|$)")
            string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
        endif()
    else()
        message(FATAL_ERROR "Debian package: dpkg-shlibdeps gave no Depends (${shlibdepsResult}):\n${shlibdepsErrors}")
    endif()
endif()
