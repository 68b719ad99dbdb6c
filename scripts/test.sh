#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

cd "$build"
# The window and standalone tests need an X display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --timeout 1500
fi
exec ctest --output-on-failure --timeout 1500
