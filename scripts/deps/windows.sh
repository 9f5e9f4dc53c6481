# Target for scripts/install-deps: GLFW (Win32) and raylib cross-built for 64-bit
# Windows with MinGW-w64, static, and Wine to run the result in the tests.
# Sourced by install-deps, which supplies fail, step, workDir, staging and friends.

depsLabel="raylib-${raylibUpstream}-glfw-${glfwUpstream}-mingw-w64-x86_64-static"
# GLFW's patches only touch X11 and Wayland code, which a Windows build never compiles
glfwPatches=()
buildFiles=(cmake/mingw-w64-x86_64.cmake)
toolchainFile="$repoDir/${buildFiles[0]}"

aptPackages=(
    # Build, and fetching and unpacking Debian source packages
    build-essential cmake dpkg-dev ca-certificates debian-archive-keyring xz-utils
    # The cross compilers, the Windows headers and libraries, objdump for the import list
    # and windres for the resources (the tests read them back out of the .exe with it)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    # The release zip
    zip
    # The icon: its sizes rendered from the SVG (rsvg-convert), packed into an .ico
    # (icotool); the tests read it back out of the .exe (wrestool)
    librsvg2-bin icoutils
    # The installer: built with wixl; the tests read its tables with msiinfo and
    # the Start menu shortcut it installs with lnkinfo
    wixl msitools liblnk-utils
    # wixl writes the clock's time into the .msi: it runs with the clock stopped at the
    # source's date (packaging/build-msi.cmake)
    faketime
)
# Wine, and what its X11 and OpenGL drivers load at run time. Only an x86-64
# machine's Wine runs an x86-64 Windows program (arm64's runs arm64 ones): elsewhere
# the .exe is built and its tests under Wine are skipped
if [ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ]; then
    aptPackages+=(wine wine64 libgl1 libgl1-mesa-dri libglx-mesa0 libxrandr2 libxi6 libxcursor1 libxinerama1
        libxrender1 libxfixes3 libxcomposite1 libxxf86vm1)
fi

BuildDependencies()
{
    local glfwSrc raylibSrc
    glfwSrc="$(FindSource glfw3)"
    raylibSrc="$(FindSource raylib)"
    ApplyPatches "$raylibSrc" "${raylibPatches[@]}"

    local cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchainFile" -DBUILD_SHARED_LIBS=OFF)
    step="cross-building GLFW $glfwUpstream for Windows"
    echo "install-deps: cross-building GLFW $glfwUpstream and raylib $raylibUpstream for Windows into $prefix"
    CMakeBuild glfw "$glfwSrc" "${cross[@]}" -DGLFW_BUILD_WIN32=ON "${glfwWithoutExtras[@]}"

    step="cross-building raylib $raylibUpstream for Windows"
    CMakeBuild raylib "$raylibSrc" "${cross[@]}" -DCMAKE_PREFIX_PATH="$staging" -DCMAKE_C_FLAGS="${raylibDefines[*]}" \
        -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF

    cp "$raylibSrc/CONVENTIONS.md" "$staging/raylib-CONVENTIONS.md" 2>/dev/null || true
}
