#!/usr/bin/env bash
# Cross-builds the Windows x86-64 VST3 and standalone app (and the Windows test programs) with
# mingw-w64, from Debian packages only:
#   1. installs the Debian packages the Windows build and its Wine tests need;
#   2. fetches the Debian source packages of libpng, libjpeg-turbo and SoundTouch (adding a deb-src
#      entry for the mirror apt already uses) and cross-builds them as static libraries;
#   3. configures and builds this CMake project for Windows.
# Build directory: $VORNEL_WINDOWS_BUILD_DIR, default ./build-windows. Extra arguments go to the
# build step (for example a target name).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VORNEL_WINDOWS_BUILD_DIR:-$root/build-windows}"
thirdparty="$build/thirdparty"
prefix="$thirdparty/prefix"
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"
jobs="${VORNEL_WINDOWS_JOBS:-$(nproc)}"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# --- 1. Packages -----------------------------------------------------------------------------
packages=(
    cmake ninja-build pkg-config ccache dpkg-dev
    juce-modules-source
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev
    wine wine64
    xvfb xauth x11-utils imagemagick
)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- 2. Third-party static libraries -----------------------------------------------------------
add_deb_src() {
    # Source entries for the Debian archive apt already uses (its binary entries, switched to
    # deb-src). Security-update sources are left out: a mirror need not carry their files.
    local out=/etc/apt/sources.list.d/vornel-deb-src.sources tmp f
    local others=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ "$f" != "${out%.sources}".* ]] && others+=("$f")
    done
    if grep -Eqs '^(Types:.*deb-src|deb-src )' "${others[@]}"; then
        return
    fi
    tmp="$(mktemp)"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out" ] || continue
        # Stanzas are separated by empty lines.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*\/debian\/?([ \n]|$)/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
    done
    : >"$tmp.list"
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" && / [^ ]*\/debian\/? / { $1 = "deb-src"; print }' /etc/apt/sources.list >"$tmp.list"
    fi
    local changed=0 pair from to
    for pair in "$tmp:$out" "$tmp.list:${out%.sources}.list"; do
        from="${pair%%:*}"
        to="${pair#*:}"
        if [ -s "$from" ] && ! cmp -s "$from" "$to"; then
            $SUDO install -m 644 "$from" "$to"
            changed=1
        fi
    done
    rm -f "$tmp" "$tmp.list"
    if [ $changed = 1 ]; then
        $SUDO apt-get update -qq
    fi
}

fetch_source() {
    # The candidate version first, then any other version the archive lists.
    local pkg="$1" v
    apt-get source -qq "$pkg" && return
    for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ { print $2 }'); do
        apt-get source -qq "$pkg=$v" && return
    done
    echo "Could not fetch the Debian source package $pkg" >&2
    return 1
}

fetch_sources() {
    local src="$thirdparty/src" pkg dir
    mkdir -p "$src"
    add_deb_src
    for pkg in libpng1.6:libpng1.6 libjpeg-turbo:libjpeg-turbo soundtouch:soundtouch; do
        dir="${pkg#*:}"
        pkg="${pkg%%:*}"
        if ! ls -d "$src/$dir"-*/ >/dev/null 2>&1; then
            (cd "$src" && fetch_source "$pkg")
        fi
    done
}

cmake_static() {
    # $1 source dir, $2 name, rest: extra CMake options
    local srcdir="$1" name="$2"
    shift 2
    local log="$thirdparty/$name.log"
    if ! { cmake -S "$srcdir" -B "$thirdparty/build-$name" -G Ninja \
               -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
            && cmake --build "$thirdparty/build-$name" --parallel "$jobs" \
            && cmake --install "$thirdparty/build-$name"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "Building $name failed; full log: $log" >&2
        exit 1
    fi
}

build_thirdparty() {
    local stamp="$prefix/.complete"
    [ -f "$stamp" ] && return
    fetch_sources
    local src="$thirdparty/src"
    echo "Cross-building libpng, libjpeg-turbo and SoundTouch into $prefix"
    cmake_static "$(ls -d "$src"/libjpeg-turbo-*/ | head -1)" jpeg \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # JUCE's loader compiles libjpeg's internal interface (JPEG_INTERNALS), which is not installed.
    cp "$(ls -d "$src"/libjpeg-turbo-*/ | head -1)/jpegint.h" "$prefix/include/"
    cmake_static "$(ls -d "$src"/libpng1.6-*/ | head -1)" png \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cmake_static "$(ls -d "$src"/soundtouch-*/ | head -1)" soundtouch \
        -DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF
    touch "$stamp"
}

build_thirdparty

# --- 3. The project ------------------------------------------------------------------------------
juce_dir="$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -1)")"
export CCACHE_BASEDIR="$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
    # The Linux-only suites (GoogleTest, Google Benchmark, sanitizers) have no Windows build; the
    # Windows tests come from tests/windows.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORNEL_WINDOWS_PREFIX="$prefix" \
        -DJUCE_DIR="$juce_dir" -DVORNEL_BUILD_TESTS=OFF -DVORNEL_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$jobs" "$@"
