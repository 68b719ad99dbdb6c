#!/usr/bin/env bash
# Configures and builds everything (engine, shared code, VST3, standalone app, tests, benchmarks)
# into ./build. Extra arguments go to the build step (for example a target name).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$(nproc)" "$@"
