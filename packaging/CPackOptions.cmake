# Read by cpack for each package it makes, after the build

if(CPACK_GENERATOR STREQUAL "DEB")
    # Depends from dpkg-shlibdeps over the program and the empty library that stands
    # for what GLFW loads at run time (see Packaging.cmake)
    include(${CPACK_HALVERNOOK_SHLIBDEPS_INPUTS})
    foreach(input IN LISTS shlibdepsInputs)
        if(NOT EXISTS ${input})
            message(FATAL_ERROR "Debian package: ${input} is missing; build the project before running cpack")
        endif()
        list(APPEND shlibdepsArgs -e${input})
    endforeach()

    # dpkg-shlibdeps wants a debian/control to read, so it gets a minimal one of its own
    string(RANDOM LENGTH 8 runId)
    set(shlibdepsDir ${CPACK_HALVERNOOK_WORK_DIR}/shlibdeps-${runId})
    file(WRITE ${shlibdepsDir}/debian/control "Source: halvernook\n\nPackage: halvernook\nArchitecture: any\n")
    execute_process(COMMAND dpkg-shlibdeps -O ${shlibdepsArgs}
        WORKING_DIRECTORY ${shlibdepsDir}
        OUTPUT_VARIABLE shlibdepsOutput ERROR_VARIABLE shlibdepsErrors RESULT_VARIABLE shlibdepsResult)
    file(REMOVE_RECURSE ${shlibdepsDir})
    if(shlibdepsResult EQUAL 0 AND shlibdepsOutput MATCHES "shlibs:Depends=([^\n]+)")
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
    else()
        message(FATAL_ERROR "Debian package: dpkg-shlibdeps gave no Depends (${shlibdepsResult}):\n${shlibdepsErrors}")
    endif()
endif()
