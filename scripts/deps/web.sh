# The web target of scripts/install-deps: raylib for WebAssembly, built with
# Debian's emscripten, and the headless Chromium the browser tests drive.
#
# Debian's emscripten works offline: its cache is frozen with a prebuilt sysroot,
# and -sUSE_GLFW=3 is its own JavaScript GLFW, so nothing is downloaded here.

# shellcheck source=emscripten-env.sh
. "$scriptDir/deps/emscripten-env.sh"

# The oldest emscripten the page is known to build and run with (Debian 12's; Debian
# 13 has 3.1.69). raylib is built with the one found, and named after it: objects of
# one emscripten are not linked by another. Patches for the browser alone live in
# patches/web/, outside the digest of the other targets, which stay as they are
# built; the web build's name carries them
emscriptenMinimum=3.1.6
webDigest="$(cat "$scriptDir"/patches/web/*.patch | sha256sum | cut -c 1-8)"
EmscriptenVersion()
{
    command -v emcc >/dev/null || return 0
    EmscriptenEnvironment
    emcc --version 2>/dev/null | head -n 1 | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -n 1
}
TargetDepsName()
{
    echo "raylib-${raylibUpstream}-web-emscripten-$(EmscriptenVersion)-${buildDigest}-web-${webDigest}"
}
depsName="$(TargetDepsName)"

aptPackages=(
    # Build; the page's icons are rendered from the SVG (rsvg-convert)
    build-essential cmake emscripten librsvg2-bin
    # Fetching and unpacking Debian source packages
    dpkg-dev ca-certificates debian-archive-keyring xz-utils
    # Browser tests
    chromium
)
# Node.js comes with emscripten; npm is its own package only in Debian's Node.js
command -v npm >/dev/null || aptPackages+=(npm)

# raylib's own CMake, through emscripten's wrapper
cmakeConfigure=(emcmake cmake)

BuildDependencies()
{
    FindSources

    step="checking emscripten"
    command -v emcc >/dev/null || fail "emcc not found (Debian's emscripten package)"
    EmscriptenEnvironment
    local emccVersion
    emccVersion="$(EmscriptenVersion)"
    [ -n "$emccVersion" ] || fail "emcc does not run or names no version: $(emcc --version 2>&1 | head -n 1)"
    [ "$(printf '%s\n' "$emscriptenMinimum" "$emccVersion" | sort -V | head -n 1)" = "$emscriptenMinimum" ] ||
        fail "the web build needs emscripten $emscriptenMinimum or newer, found $emccVersion"

    ApplyPatches "$raylibSrc" "raylib-$raylibUpstream"
    ApplyPatches "$raylibSrc" "web/raylib-$raylibUpstream"

    # Our glfw3.h comes first: it includes emscripten's and adds what raylib misses
    step="building raylib $raylibUpstream for the web"
    echo "install-deps: building raylib $raylibUpstream for the web into $prefix"
    CMakeBuild raylib-web "$raylibSrc" -DPLATFORM=Web -DBUILD_EXAMPLES=OFF \
        -DCMAKE_C_FLAGS="-I$scriptDir/deps/web-glfw $raylibDefines"

    cp "$raylibSrc/CONVENTIONS.md" "$staging/raylib-CONVENTIONS.md" 2>/dev/null || true
}
