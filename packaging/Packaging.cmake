# Installing Halvernook like a desktop program, and the Debian package made from
# that same install. Included from the top-level CMakeLists.txt.

include(GNUInstallDirs)

set(HALVERNOOK_MAINTAINER "Halvernook developers <halvernook@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(HALVERNOOK_HOMEPAGE "https://halvernook.example.org/"
    CACHE STRING "Home page named in the AppStream metadata (a placeholder, as the maintainer's address is)")

set(dataDir ${PROJECT_SOURCE_DIR}/data)
set(packagingDir ${PROJECT_SOURCE_DIR}/packaging)
set(generatedDir ${PROJECT_BINARY_DIR}/packaging)
set(iconSvg ${dataDir}/halvernook.svg)
include(${packagingDir}/SourceDate.cmake)
include(${packagingDir}/Description.cmake)

# The program, its desktop entry and its scalable icon
install(TARGETS halvernook RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install loses the compilers' notes too, as Debian's own tools do it, and
# gets the build ID of what is left (packaging/BuildId.cmake)
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(installedProgram \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/halvernook\")
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
            \"\${installedProgram}\" RESULT_VARIABLE stripResult)
        if(NOT stripResult EQUAL 0)
            message(FATAL_ERROR \"objcopy could not remove the notes from halvernook\")
        endif()
        execute_process(COMMAND \"${CMAKE_COMMAND}\" -DPROGRAM=\${installedProgram} -DOBJCOPY=${CMAKE_OBJCOPY}
            -P \"${packagingDir}/BuildId.cmake\" RESULT_VARIABLE buildIdResult)
        if(NOT buildIdResult EQUAL 0)
            message(FATAL_ERROR \"halvernook has no build ID of its own\")
        endif()
    endif()")
# The hardening Debian expects of a program: a read-only GOT from the start
target_link_options(halvernook PRIVATE -Wl,-z,relro,-z,now)
configure_file(${dataDir}/halvernook.desktop.in ${generatedDir}/halvernook.desktop @ONLY)
install(FILES ${generatedDir}/halvernook.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${iconSvg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# PNG sizes for menus and docks that draw no SVG, rendered from the one drawing
set(iconSizes 16 22 24 32 48 64 128 256)
find_program(RSVG_CONVERT rsvg-convert)
set(iconPngs "")
if(RSVG_CONVERT)
    foreach(size IN LISTS iconSizes)
        set(png ${generatedDir}/icons/${size}x${size}/halvernook.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${generatedDir}/icons/${size}x${size}
            COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${iconSvg}
            DEPENDS ${iconSvg}
            COMMENT "Rendering the ${size}x${size} icon"
            VERBATIM)
        list(APPEND iconPngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
else()
    message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): only the SVG icon gets installed")
endif()

# Manual page and changelog, compressed the way Debian wants them (no name, no time stamp)
configure_file(${dataDir}/halvernook.1.in ${generatedDir}/halvernook.1 @ONLY)
configure_file(${packagingDir}/changelog.in ${generatedDir}/changelog @ONLY)
foreach(doc halvernook.1 changelog)
    add_custom_command(OUTPUT ${generatedDir}/${doc}.gz
        COMMAND gzip -9nkf ${generatedDir}/${doc}
        DEPENDS ${generatedDir}/${doc}
        VERBATIM)
endforeach()
add_custom_target(halvernook_desktop_files ALL DEPENDS ${iconPngs} ${generatedDir}/halvernook.1.gz ${generatedDir}/changelog.gz)
install(FILES ${generatedDir}/halvernook.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The AppStream metadata, its releases those of the changelog, newest first: each
# entry's version and the day of its date
file(STRINGS ${generatedDir}/changelog changelogLines REGEX "^(halvernook \\(| -- )")
set(HALVERNOOK_APPSTREAM_RELEASES "")
foreach(line IN LISTS changelogLines)
    if(line MATCHES "^halvernook \\(([^)]+)\\)")
        set(releaseVersion "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ -- .*  ([A-Z][a-z][a-z], .+)$" AND releaseVersion)
        execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" +%Y-%m-%d OUTPUT_VARIABLE releaseDay
            OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE dateResult)
        if(NOT dateResult EQUAL 0)
            message(FATAL_ERROR "packaging/changelog.in: '${CMAKE_MATCH_1}' is no date")
        endif()
        string(APPEND HALVERNOOK_APPSTREAM_RELEASES "    <release version=\"${releaseVersion}\" date=\"${releaseDay}\"/>\n")
        set(releaseVersion "")
    endif()
endforeach()
string(STRIP "${HALVERNOOK_APPSTREAM_RELEASES}" HALVERNOOK_APPSTREAM_RELEASES)
set(HALVERNOOK_APPSTREAM_RELEASES "    ${HALVERNOOK_APPSTREAM_RELEASES}")
configure_file(${dataDir}/halvernook.metainfo.xml.in ${generatedDir}/halvernook.metainfo.xml @ONLY)
install(FILES ${generatedDir}/halvernook.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${generatedDir}/changelog.gz ${packagingDir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # GLFW opens these libraries with dlopen, so the linker records none of them and
    # shlibdeps cannot see them. cpack links an empty library against them so that
    # dpkg-shlibdeps turns them into Depends, as Debian's own libglfw3 does (its set,
    # plus libXxf86vm, which GLFW also opens at start-up).
    set(CPACK_HALVERNOOK_RUNTIME_LIBRARIES
        libX11.so.6 libX11-xcb.so.1 libXext.so.6 libXi.so.6 libXrandr.so.2 libXcursor.so.1
        libXinerama.so.1 libXrender.so.1 libXxf86vm.so.1 libEGL.so.1
        libwayland-client.so.0 libwayland-cursor.so.0 libwayland-egl.so.1 libxkbcommon.so.0
        libdecor-0.so.0)
    if(HALVERNOOK_GLES)
        # OpenGL ES contexts come through EGL, with GLES from libGLESv2. Mesa's EGL
        # loads its drivers (the Pi's V3D, the software renderer) from libgl1-mesa-dri,
        # which nothing else in Depends brings in: on the desktop libglx-mesa0 does
        list(APPEND CPACK_HALVERNOOK_RUNTIME_LIBRARIES libGLESv2.so.2)
        set(CPACK_HALVERNOOK_EXTRA_DEPENDS libgl1-mesa-dri)
    else()
        # Desktop OpenGL through GLX on X11 and through EGL on Wayland
        list(APPEND CPACK_HALVERNOOK_RUNTIME_LIBRARIES libGLX.so.0 libOpenGL.so.0)
    endif()
    set(CPACK_HALVERNOOK_C_COMPILER ${CMAKE_C_COMPILER})
    if(CMAKE_C_COMPILER_TARGET)
        list(APPEND CPACK_HALVERNOOK_C_COMPILER --target=${CMAKE_C_COMPILER_TARGET})
    endif()
    set(CPACK_HALVERNOOK_WORK_DIR ${generatedDir})
    file(GENERATE OUTPUT ${generatedDir}/program-path.cmake
        CONTENT "set(programPath \"$<TARGET_FILE:halvernook>\")\n")

    if(CMAKE_CROSSCOMPILING)
        # The libraries are the sysroot's, and so are the packages that hold them:
        # dpkg-shlibdeps reads the sysroot's own dpkg database (see scripts/deps/debian-cross.sh)
        set(CPACK_HALVERNOOK_SYSROOT ${CMAKE_SYSROOT})
        set(CPACK_HALVERNOOK_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
        execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
            OUTPUT_VARIABLE debianArch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE archResult)
    else()
        set(CPACK_HALVERNOOK_SYSROOT "")
        execute_process(COMMAND dpkg --print-architecture
            OUTPUT_VARIABLE debianArch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE archResult)
    endif()
    if(NOT archResult EQUAL 0 OR debianArch STREQUAL "")
        set(debianArch ${CMAKE_SYSTEM_PROCESSOR})
    endif()

    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME halvernook_${PROJECT_VERSION}_${debianArch}.deb)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debianArch})
    set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # Depends come from packaging/CPackOptions.cmake, which runs dpkg-shlibdeps itself
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    # The test of the installed package finds the file by this name
    set(HALVERNOOK_DEB_FILE ${CPACK_DEBIAN_FILE_NAME})
endif()

set(CPACK_PACKAGE_NAME halvernook)
set(CPACK_PACKAGE_VENDOR "The Halvernook developers")
set(CPACK_PACKAGE_CONTACT ${HALVERNOOK_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${HALVERNOOK_SYNOPSIS}")
# Debian wraps long descriptions at 80 columns: data/description.txt breaks its lines
set(CPACK_PACKAGE_DESCRIPTION "${HALVERNOOK_DESCRIPTION}

It is drawn with raylib and GLFW, both built into the program.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${packagingDir}/CPackOptions.cmake)
# The same bytes from every build of one commit: cpack dates every entry by
# SOURCE_DATE_EPOCH (CPackOptions.cmake sets it), and the folders it makes get 0755
# (StagedModes.cmake) and the ar container's members 0644 (FixDebModes.cmake),
# whatever the umask
set(CPACK_HALVERNOOK_SOURCE_DATE_EPOCH ${HALVERNOOK_SOURCE_DATE_EPOCH})
set(CPACK_PRE_BUILD_SCRIPTS ${packagingDir}/StagedModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${packagingDir}/FixDebModes.cmake)
include(CPack)
