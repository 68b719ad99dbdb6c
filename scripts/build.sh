#!/usr/bin/env bash
# Configures and builds everything (engine, shared code, VST3, standalone app, tests, benchmarks)
# into ./build. Extra arguments go to the build step (for example a target name).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

# The plug-in's own SoundTouch, linked in with its symbols hidden: a host process may hold
# another SoundTouch, whose process-wide settings must not reach this one, nor this one's it.
source "$root/scripts/thirdparty.sh"
build_soundtouch "$build/thirdparty" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_POLICY_DEFAULT_CMP0063=NEW -DCMAKE_CXX_VISIBILITY_PRESET=hidden \
    -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON

export CCACHE_BASEDIR="$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$(nproc)" "$@"
