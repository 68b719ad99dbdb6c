#!/usr/bin/env bash
# Cross-builds the Windows deliverables (scripts/windows/build.sh) and runs the Windows tests
# under Wine: the VST3 module's exports and imports, a VST3 host loading the module, the
# standalone app on a virtual display, and the user preset folder. Results, logs, the screenshot
# and the preset file go to $VORNEL_WINDOWS_BUILD_DIR/test-output/windows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VORNEL_WINDOWS_BUILD_DIR:-$root/build-windows}"

start=$SECONDS
bash "$root/scripts/windows/build.sh"
built=$SECONDS
cd "$build"
ctest --output-on-failure --timeout 600 -j 4
echo "Windows build: $((built - start)) s, Windows tests: $((SECONDS - built)) s"
