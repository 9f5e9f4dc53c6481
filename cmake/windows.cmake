# The Windows build: one self-contained .exe with its icon and version, the release
# zip around it and the installer

# raylib's static package names none of its system libraries
target_link_libraries(halvernook_lib PUBLIC gdi32 winmm)
# The C and C++ runtimes linked in, so only Windows' own DLLs are needed; no symbols in
# release. The linker would write the clock's time into the PE header: two builds of
# one commit must make the same .exe
target_link_options(halvernook PRIVATE -static $<$<CONFIG:Release>:-s> -Wl,--no-insert-timestamp)
include(${PROJECT_SOURCE_DIR}/packaging/SourceDate.cmake)
include(${PROJECT_SOURCE_DIR}/packaging/Description.cmake)

set(HALVERNOOK_PUBLISHER "The Halvernook developers"
    CACHE STRING "Publisher named in the .exe's version resource and in the installer")
# Every tool is one the Windows set-up installs (scripts/deps/windows.sh)
function(HalvernookFindTool variable program package)
    find_program(${variable} ${program})
    if(NOT ${variable})
        message(FATAL_ERROR "${program} not found (Debian: ${package}; scripts/install-deps --target windows installs it)")
    endif()
endfunction()
HalvernookFindTool(RSVG_CONVERT rsvg-convert librsvg2-bin)
HalvernookFindTool(ICOTOOL icotool icoutils)
HalvernookFindTool(WIXL wixl wixl)

# The icon, each size rendered from the SVG
include(${CMAKE_CURRENT_LIST_DIR}/windows-icon-sizes.cmake)
set(iconDir ${CMAKE_BINARY_DIR}/icon)
set(windowsIcon ${iconDir}/halvernook.ico)
set(iconSvg ${PROJECT_SOURCE_DIR}/data/halvernook.svg)
set(iconPngs "")
set(icotoolInputs "")
foreach(size IN LISTS windowsIconSizes)
    set(png ${iconDir}/halvernook-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${iconDir}
        COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${iconSvg}
        DEPENDS ${iconSvg}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND iconPngs ${png})
    # 256 goes in as PNG, as Windows keeps it; the others as 32-bit bitmaps with alpha
    if(size EQUAL 256)
        list(APPEND icotoolInputs --raw=${png})
    else()
        list(APPEND icotoolInputs ${png})
    endif()
endforeach()
add_custom_command(OUTPUT ${windowsIcon}
    COMMAND ${ICOTOOL} --create --output=${windowsIcon} ${icotoolInputs}
    DEPENDS ${iconPngs}
    COMMENT "Packing the icon sizes into halvernook.ico"
    VERBATIM)

# The icon and version resources. The copyright line is the one in packaging/copyright
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/copyright copyrightLine REGEX "^Copyright [0-9]" LIMIT_COUNT 1)
if(NOT copyrightLine)
    message(FATAL_ERROR "no Copyright line in packaging/copyright")
endif()
set(versionMajor ${PROJECT_VERSION_MAJOR})
set(versionMinor ${PROJECT_VERSION_MINOR})
set(versionPatch ${PROJECT_VERSION_PATCH})
foreach(part versionMinor versionPatch)
    if("${${part}}" STREQUAL "")
        set(${part} 0)
    endif()
endforeach()
set(resourceScript ${CMAKE_BINARY_DIR}/halvernook.rc)
configure_file(${PROJECT_SOURCE_DIR}/data/halvernook.rc.in ${resourceScript} @ONLY)
target_sources(halvernook PRIVATE ${resourceScript})
set_source_files_properties(${resourceScript} PROPERTIES OBJECT_DEPENDS ${windowsIcon})

set(HALVERNOOK_PACKAGE_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Where the release zip and installer go")
set(windowsPackageName halvernook-${PROJECT_VERSION}-windows-x86_64)
set(windowsZip ${HALVERNOOK_PACKAGE_DIR}/${windowsPackageName}.zip)
set(windowsZipDir ${CMAKE_BINARY_DIR}/zip/${windowsPackageName})
set(windowsReadme ${CMAKE_BINARY_DIR}/README-windows.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in ${windowsReadme} @ONLY)
# The same bytes from every build of one commit: the files in a fixed order with fixed
# modes and the source's date (zip keeps local time, so in UTC), no directory entry and
# none of zip's extra fields (owner, times to the second)
find_program(ZIP zip REQUIRED)
add_custom_command(OUTPUT ${windowsZip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${windowsZipDir} ${windowsZip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${windowsZipDir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:halvernook> ${windowsZipDir}/halvernook.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${windowsReadme} ${windowsZipDir}/README.txt
    COMMAND chmod 0755 ${windowsZipDir}/halvernook.exe
    COMMAND chmod 0644 ${windowsZipDir}/README.txt
    COMMAND touch -d @${HALVERNOOK_SOURCE_DATE_EPOCH} ${windowsZipDir}/halvernook.exe ${windowsZipDir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip ${CMAKE_COMMAND} -E env TZ=UTC0
        ${ZIP} -q -X -D ${windowsZip} ${windowsPackageName}/README.txt ${windowsPackageName}/halvernook.exe
    DEPENDS halvernook ${windowsReadme} ${HALVERNOOK_SOURCE_DATE_FILE}
    COMMENT "Packing ${windowsPackageName}.zip"
    VERBATIM)
add_custom_target(windows_zip DEPENDS ${windowsZip})

# The installer, from packaging/halvernook.wxs; the tests build an older version of it the same way
set(windowsMsi ${HALVERNOOK_PACKAGE_DIR}/${windowsPackageName}.msi)
add_custom_command(OUTPUT ${windowsMsi}
    COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DEXE=$<TARGET_FILE:halvernook> -DICON=${windowsIcon}
        -DPUBLISHER=${HALVERNOOK_PUBLISHER} -DWIXL=${WIXL} -DOUTPUT=${windowsMsi}
        -DSOURCE_DATE_EPOCH=${HALVERNOOK_SOURCE_DATE_EPOCH} -P ${PROJECT_SOURCE_DIR}/packaging/build-msi.cmake
    DEPENDS halvernook ${windowsIcon} ${PROJECT_SOURCE_DIR}/packaging/halvernook.wxs
        ${PROJECT_SOURCE_DIR}/packaging/build-msi.cmake ${PROJECT_SOURCE_DIR}/packaging/Description.cmake
        ${descriptionFile} ${HALVERNOOK_SOURCE_DATE_FILE}
    COMMENT "Building ${windowsPackageName}.msi"
    VERBATIM)
add_custom_target(windows_msi DEPENDS ${windowsMsi})
