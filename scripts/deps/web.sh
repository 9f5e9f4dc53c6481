# The web target of scripts/install-deps: raylib for WebAssembly, built with
# Debian's emscripten, and the three engines the browser tests drive: Chromium,
# Firefox ESR and WebKitGTK (through its WebDriver), with the X server Firefox
# needs for WebGL.
#
# Debian's emscripten works offline: its cache is frozen with a prebuilt sysroot,
# and -sUSE_GLFW=3 is its own JavaScript GLFW, so nothing is downloaded here.

# shellcheck source=emscripten-env.sh
. "$scriptDir/deps/emscripten-env.sh"

# The oldest emscripten the page is known to build and run with (Debian 12's; Debian
# 13 has 3.1.69). raylib is built with the one found, and named after it: objects of
# one emscripten are not linked by another. The browser's GLFW is emscripten's own:
# the web builds raylib alone, with its patches and those for the browser alone
# (patches/web/), and our glfw3.h (web-glfw/) before emscripten's
emscriptenMinimum=3.1.6
sources=("raylib $raylibVersion")
glfwPatches=()
mapfile -t -O "${#raylibPatches[@]}" raylibPatches < <(PatchFiles "web/raylib-$raylibUpstream")
mapfile -t buildFiles < <(cd "$repoDir" && find scripts/deps/web-glfw -type f | LC_ALL=C sort)
EmscriptenVersion()
{
    command -v emcc >/dev/null || return 0
    EmscriptenEnvironment
    # awk reads all that emcc says: a reader that stops early would end emcc by SIGPIPE
    emcc --version 2>/dev/null | awk 'NR == 1 && match($0, /[0-9]+\.[0-9]+\.[0-9]+/) { print substr($0, RSTART, RLENGTH) }'
}
# Before the set-up installs emscripten (or where it does not run), the name holds
# no version, and the build says what is wrong
TargetTools()
{
    local version
    version="$(EmscriptenVersion)" || version=""
    depsLabel="raylib-${raylibUpstream}-web-emscripten-${version}"
    toolInputs=("emscripten $version")
}

aptPackages=(
    # Build; the page's icons are rendered from the SVG (rsvg-convert)
    build-essential cmake emscripten librsvg2-bin
    # Fetching and unpacking Debian source packages
    dpkg-dev ca-certificates debian-archive-keyring xz-utils
    # Browser tests: Chromium headless; Firefox ESR, which offers WebGL only on an X
    # server; WebKitGTK's WebDriver, which opens its own browser (MiniBrowser)
    chromium firefox-esr webkit2gtk-driver xvfb
)
# Node.js comes with emscripten; npm is its own package only in Debian's Node.js
command -v npm >/dev/null || aptPackages+=(npm)

# raylib's own CMake, through emscripten's wrapper
cmakeConfigure=(emcmake cmake)

BuildDependencies()
{
    local raylibSrc
    raylibSrc="$(FindSource raylib)"

    step="checking emscripten"
    command -v emcc >/dev/null || fail "emcc not found (Debian's emscripten package)"
    EmscriptenEnvironment
    local emccVersion
    emccVersion="$(EmscriptenVersion)"
    [ -n "$emccVersion" ] || fail "emcc does not run or names no version: $(emcc --version 2>&1 | head -n 1)"
    [ "$(printf '%s\n' "$emscriptenMinimum" "$emccVersion" | sort -V | head -n 1)" = "$emscriptenMinimum" ] ||
        fail "the web build needs emscripten $emscriptenMinimum or newer, found $emccVersion"

    ApplyPatches "$raylibSrc" "${raylibPatches[@]}"

    # Our glfw3.h comes first: it includes emscripten's and adds what raylib misses
    step="building raylib $raylibUpstream for the web"
    echo "install-deps: building raylib $raylibUpstream for the web into $prefix"
    CMakeBuild raylib-web "$raylibSrc" -DPLATFORM=Web -DBUILD_EXAMPLES=OFF \
        -DCMAKE_C_FLAGS="-I$scriptDir/deps/web-glfw ${raylibDefines[*]}"

    cp "$raylibSrc/CONVENTIONS.md" "$staging/raylib-CONVENTIONS.md" 2>/dev/null || true
}
