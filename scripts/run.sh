#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the standalone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

app="$build/targets/Vornel_artefacts/Release/Standalone/Vornel"
if [ ! -x "$app" ]; then
    echo "Built everything; the standalone app was not found at $app" >&2
    exit 1
fi
exec "$app" "$@"
