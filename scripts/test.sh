#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite, for Linux (as root, also as
# a user who is not root) and then for Windows (cross-built, tested under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

bash "$root/scripts/ctest.sh" "$build"

# Run by root, the Linux tests run once more as a user who is not root: most users build that way,
# and a test that passes only with privileges must not pass unseen. Where that user cannot be given
# what the tests need (no mount namespace in a container, a build others may not read), the pass
# says why and the rest goes on.
if [ "$(id -u)" -eq 0 ]; then
    echo "The Linux tests again, as a user who is not root:"
    bash "$root/scripts/as-unprivileged-user.sh" "$root" "$build" bash "$root/scripts/ctest.sh" "$build"
fi

# Then the Windows x86-64 build and its tests under Wine; VORNEL_SKIP_WINDOWS=1 skips them.
if [ "${VORNEL_SKIP_WINDOWS:-0}" != 1 ]; then
    bash "$root/scripts/windows/test.sh"
fi
