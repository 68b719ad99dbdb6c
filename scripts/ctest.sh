#!/usr/bin/env bash
# Runs every Linux test of a build folder in parallel; the window and standalone tests need an X
# display, so they get a virtual one when there is none.
#   ctest.sh <build folder>
set -euo pipefail
cd "$1"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" ctest --output-on-failure --timeout 600 -j "$(nproc)"
fi
exec ctest --output-on-failure --timeout 600 -j "$(nproc)"
