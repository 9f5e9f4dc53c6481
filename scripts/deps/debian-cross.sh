# Target for scripts/install-deps: GLFW and raylib cross-built for a Debian
# architecture, a row of scripts/deps/debian-architectures (install-deps reads it
# into targetRow), with clang and that architecture's binutils, against a sysroot
# unpacked from the row's Debian release's packages, and qemu to run the result.
# Sourced by install-deps, which supplies fail, step, workDir, staging and friends.
#
# The sysroot is unpacked with dpkg -x into the cache, never installed: this
# machine's dpkg learns of no foreign architecture and its apt stays as it was.

[ -n "${targetRow:-}" ] || { echo "install-deps: debian-cross.sh is the recipe of the rows in $architectureTable" >&2; exit 2; }
read -r sysrootArch crossTriplet sysrootSuite crossGraphics _ <<<"$targetRow"

if [ "$(dpkg --print-architecture 2>/dev/null)" = "$sysrootArch" ] && [ "$printPrefix" -eq 0 ]; then
    echo "install-deps: this machine is $sysrootArch itself; the desktop set-up (no --target) builds for it"
    exit 0
fi

UseGraphics "$crossGraphics"
# The C++ library of each release's own GCC
declare -A releaseLibstdcxx=([bookworm]=libstdc++-12-dev [trixie]=libstdc++-14-dev)
[ -n "${releaseLibstdcxx[$sysrootSuite]:-}" ] ||
    { echo "install-deps: no C++ library named for Debian $sysrootSuite in scripts/deps/debian-cross.sh" >&2; exit 2; }
# The graphics libraries' headers and what the program then links
declare -A graphicsPackages=([gles3]="libgles-dev libgles2" [gl33]="libgl-dev libglx0 libopengl0 libglx-mesa0")

# Packages unpacked into the sysroot, with everything they depend on
sysrootPackages=(
    # Headers and link libraries for GLFW (X11 and Wayland, both on EGL) and raylib
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxi-dev libxext-dev
    libxkbcommon-dev libsm-dev libice-dev libwayland-dev libegl-dev
    # What GLFW opens at run time, as on the desktop, for the tests and the package's Depends
    libx11-6 libx11-xcb1 libxext6 libxi6 libxrandr2 libxcursor1 libxinerama1 libxrender1 libxxf86vm1
    libegl1 libwayland-client0 libwayland-cursor0 libwayland-egl1 libxkbcommon0 libdecor-0-0
    # raylib's graphics, by the row
    ${graphicsPackages[$crossGraphics]}
    # Mesa's EGL and software renderer, so the tests draw under emulation with no GPU
    libegl-mesa0 libgl1-mesa-dri
    # The C and C++ libraries and start-up files the program links against: the
    # row's release's own, so the program runs there whichever Debian built it
    libc6-dev "${releaseLibstdcxx[$sysrootSuite]}"
)

aptPackages=(
    # Build, and fetching and unpacking Debian source and binary packages
    build-essential cmake pkg-config dpkg-dev ca-certificates debian-archive-keyring xz-utils patch
    # The compilers: clang, whose --target and --sysroot take the C library, libstdc++
    # and start-up files from the sysroot alone. Debian's cross GCC would link its own
    # C library of the architecture, which on Debian 13 is 2.41: a program that Debian
    # 12 cannot run
    clang "binutils-$crossTriplet"
    # GLFW's build runs wayland-scanner on this machine
    libwayland-bin
    # Running the programs in the tests: qemu's user-mode emulators, static. The
    # tests call the row's by name; its package registers binary formats only through
    # binfmt-support, which is left out (systemd-binfmt, where it runs, reads the
    # formats the package ships when the machine starts)
    qemu-user-static
    # The package: lintian and appstreamcli check it, as the desktop one; its icons are drawn
    # from the SVG (rsvg-convert), and the window's icon built from them (ImageMagick)
    lintian librsvg2-bin imagemagick appstream
    # scripts/arm64-root: a Debian 12 arm64 system to try the set-up in, emulated
    debootstrap
)

# Unpacks the architecture's packages and their dependencies into a new sysroot
# and publishes it. Beside the files it keeps a dpkg database of its own
# (var/lib/dpkg: status, and each package's file list and symbols), so that
# dpkg-query and dpkg-shlibdeps can say which of its packages a library comes from;
# its file lists name the files where they are on this machine, inside the sysroot
AssembleSysroot()
{
    step="reading the mirror from apt's configuration"
    local mirror
    mirror="$(DebianMirror)" || true
    [ -n "$mirror" ] || fail "no Debian main archive found in this machine's apt sources"

    local sysrootApt="$workDir/apt-$sysrootArch"
    local tree="$workDir/sysroot"
    mkdir -p "$sysrootApt/lists/partial" "$sysrootApt/cache/archives/partial" "$sysrootApt/state" "$tree"
    : >"$sysrootApt/status"
    echo "deb [arch=$sysrootArch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $sysrootSuite main" \
        >"$sysrootApt/sources.list"
    # An apt of its own for the architecture: its own lists, cache and an empty dpkg status,
    # so it resolves the whole dependency closure and only downloads
    SysrootApt()
    {
        apt-get -o Dir::Etc::SourceList="$sysrootApt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
            -o Dir::State="$sysrootApt/state" -o Dir::State::Lists="$sysrootApt/lists" \
            -o Dir::State::status="$sysrootApt/status" -o Dir::Cache="$sysrootApt/cache" \
            -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/nonexistent \
            -o APT::Architecture="$sysrootArch" -o APT::Architectures="$sysrootArch" \
            -o APT::Sandbox::User=root -q "$@"
    }

    step="reading Debian's $sysrootSuite package lists for $sysrootArch"
    echo "install-deps: assembling a sysroot for $sysrootArch from Debian $sysrootSuite into $sysroot"
    SysrootApt update >"$workDir/sysroot-update.log" 2>&1 ||
        { cat "$workDir/sysroot-update.log" >&2; fail "apt-get update on the private $sysrootArch list"; }
    step="downloading the $sysrootArch packages (apt checks their signatures)"
    SysrootApt install --download-only -y --no-install-recommends "${sysrootPackages[@]}" \
        >"$workDir/sysroot-download.log" 2>&1 ||
        { tail -n 30 "$workDir/sysroot-download.log" >&2; fail "apt-get install --download-only for $sysrootArch"; }

    step="unpacking the $sysrootArch packages"
    local admin="$tree/var/lib/dpkg"
    mkdir -p "$admin/info" "$admin/updates"
    : >"$admin/status"
    # Multiarch names for the info files (package:arch), as dpkg's own database has
    echo 1 >"$admin/info/format"
    printf '%s\n' "$(dpkg --print-architecture)" "$sysrootArch" >"$admin/arch"
    local deb package infoName
    for deb in "$sysrootApt"/cache/archives/*.deb; do
        dpkg-deb -x "$deb" "$tree" || fail "dpkg-deb -x $(basename "$deb")"
        package="$(dpkg-deb -f "$deb" Package)"
        infoName="$package"
        [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] && infoName="$package:$sysrootArch"
        # The control paragraph as dpkg would record it, installed
        { dpkg-deb -f "$deb" | grep -v '^Status:' | sed '1a Status: install ok installed'; echo; } >>"$admin/status"
        dpkg-deb --fsys-tarfile "$deb" | tar -t |
            awk -v root="$sysroot" '{ sub(/^\./, ""); sub(/\/$/, "") } $0 != "" { print root $0 }' \
            >"$admin/info/$infoName.list" || fail "listing $(basename "$deb")"
        local control="$workDir/control"
        rm -rf "$control" && dpkg-deb -e "$deb" "$control" || fail "dpkg-deb -e $(basename "$deb")"
        local file
        for file in shlibs symbols triggers; do
            [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$infoName.$file"
        done
    done

    # A release with a merged /usr (Debian 13) ships /lib's files in /usr/lib and the
    # links to them in base-files, which nothing here depends on: the libraries' own
    # paths (libc.so's, the program's ld.so) go through them
    local top
    for top in bin lib sbin; do
        [ -e "$tree/$top" ] || [ ! -d "$tree/usr/$top" ] || ln -s "usr/$top" "$tree/$top"
    done

    # The linker and qemu read the tree from this machine: absolute links inside
    # it must point into it, not at this machine's own files
    step="making the sysroot's links relative"
    local link target
    while IFS= read -r -d '' link; do
        target="$(readlink "$link")"
        case "$target" in
            /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$tree$target")" "$link" ;;
        esac
    done < <(find "$tree" -type l -print0)

    step="publishing the sysroot"
    mv -T "$tree" "$sysroot" || fail "cannot move the sysroot to $sysroot"
}

BuildDependencies()
{
    [ -d "$sysroot" ] || AssembleSysroot

    local glfwSrc raylibSrc
    glfwSrc="$(FindSource glfw3)"
    raylibSrc="$(FindSource raylib)"
    ApplyPatches "$glfwSrc" "${glfwPatches[@]}"
    ApplyPatches "$raylibSrc" "${raylibPatches[@]}"

    local cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchainFile" -DHALVERNOOK_ARCHITECTURE="$sysrootArch" -DCMAKE_SYSROOT="$sysroot"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    step="cross-building GLFW $glfwUpstream for $sysrootArch"
    echo "install-deps: cross-building GLFW $glfwUpstream and raylib $raylibUpstream for $sysrootArch into $prefix"
    CMakeBuild glfw "$glfwSrc" "${cross[@]}" -DGLFW_BUILD_WAYLAND=ON -DGLFW_BUILD_X11=ON "${glfwWithoutExtras[@]}"

    step="cross-building raylib $raylibUpstream for $sysrootArch"
    CMakeBuild raylib "$raylibSrc" "${cross[@]}" -DCMAKE_PREFIX_PATH="$staging" -DWITH_PIC=ON \
        -DCMAKE_C_FLAGS="-D_GLFW_X11 -D_GLFW_WAYLAND ${raylibDefines[*]}" "${raylibGraphics[@]}" \
        -DPLATFORM=Desktop -DUSE_EXTERNAL_GLFW=ON -DBUILD_EXAMPLES=OFF

    # The program's build finds the sysroot beside raylib
    ln -s "$sysroot" "$staging/sysroot" || fail "cannot link the sysroot into the prefix"
    cp "$raylibSrc/CONVENTIONS.md" "$staging/raylib-CONVENTIONS.md" 2>/dev/null || true
}

# The sysroot's name says what is in it: another package list or way of unpacking
# makes a new one beside it
sysrootDigest="$( { echo "$sysrootSuite $sysrootArch ${sysrootPackages[*]}"; declare -f AssembleSysroot; } |
    sha256sum | cut -c 1-8)"
sysroot="$cacheRoot/sysroot-debian-$sysrootSuite-$sysrootArch-$sysrootDigest"
# raylib and GLFW are linked against that sysroot's files with this toolchain file,
# which reads the row's triplet from the table
depsLabel="raylib-${raylibUpstream}-glfw-${glfwUpstream}-${sysrootArch}${graphicsLabel}-x11-wayland"
buildFiles=(cmake/debian-cross.cmake cmake/debian-architectures.cmake)
toolchainFile="$repoDir/${buildFiles[0]}"
toolInputs=("sysroot $(basename "$sysroot")" "triplet $crossTriplet")
