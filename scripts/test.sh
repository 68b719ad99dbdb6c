#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite, for Linux and then for
# Windows (cross-built, tested under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

cd "$build"
# The window and standalone tests need an X display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --timeout 600 -j "$(nproc)"
else
    ctest --output-on-failure --timeout 600 -j "$(nproc)"
fi

# Then the Windows x86-64 build and its tests under Wine; VORNEL_SKIP_WINDOWS=1 skips them.
if [ "${VORNEL_SKIP_WINDOWS:-0}" != 1 ]; then
    bash "$root/scripts/windows/test.sh"
fi
