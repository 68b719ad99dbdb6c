#!/usr/bin/env bash
# Cross-builds the Windows x86-64 VST3 and standalone app (and the Windows test programs) with
# mingw-w64, from Debian packages only:
#   1. installs the Debian packages the Windows build and its Wine tests need;
#   2. fetches the Debian source packages of libpng, libjpeg-turbo and SoundTouch from the Debian
#      repositories apt already uses, into the build folder, and cross-builds them as static
#      libraries, SoundTouch the same way as the Linux build (scripts/thirdparty.sh);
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
source "$root/scripts/thirdparty.sh"

build_thirdparty() {
    local stamp="$prefix/.png-jpeg"
    if [ ! -f "$stamp" ]; then
        local src="$thirdparty/src" pkg
        for pkg in libpng1.6 libjpeg-turbo; do
            fetch_source "$pkg" "$src"
        done
        echo "Cross-building libpng and libjpeg-turbo into $prefix"
        cmake_static "$(source_dir "$src" libjpeg-turbo)" "$thirdparty/build-jpeg" "$prefix" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
        # JUCE's loader compiles libjpeg's internal interface (JPEG_INTERNALS), which is not installed.
        cp "$(source_dir "$src" libjpeg-turbo)/jpegint.h" "$prefix/include/"
        cmake_static "$(source_dir "$src" libpng1.6)" "$thirdparty/build-png" "$prefix" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
        touch "$stamp"
    fi
    build_soundtouch "$thirdparty" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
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
