# The Windows build: one self-contained .exe, and the release zip around it

# raylib's static package names none of its system libraries
target_link_libraries(halvernook_lib PUBLIC gdi32 winmm)
# The C and C++ runtimes linked in, so only Windows' own DLLs are needed; no symbols in release
target_link_options(halvernook PRIVATE -static $<$<CONFIG:Release>:-s>)

set(HALVERNOOK_PACKAGE_DIR ${CMAKE_BINARY_DIR} CACHE PATH "Where the release zip goes")
set(windowsZipName halvernook-${PROJECT_VERSION}-windows-x86_64)
set(windowsZip ${HALVERNOOK_PACKAGE_DIR}/${windowsZipName}.zip)
set(windowsZipDir ${CMAKE_BINARY_DIR}/zip/${windowsZipName})
add_custom_command(OUTPUT ${windowsZip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${windowsZipDir} ${windowsZip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${windowsZipDir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:halvernook> ${windowsZipDir}/halvernook.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/README-windows.txt ${windowsZipDir}/README.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
        ${CMAKE_COMMAND} -E tar cf ${windowsZip} --format=zip ${windowsZipName}
    DEPENDS halvernook ${PROJECT_SOURCE_DIR}/docs/README-windows.txt
    COMMENT "Packing ${windowsZipName}.zip")
add_custom_target(windows_zip DEPENDS ${windowsZip})
