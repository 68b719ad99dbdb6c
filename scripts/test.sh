#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite, for Linux (as root, also as
# a user who is not root) and then for Windows (cross-built, tested under Wine).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNEL_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

bash "$root/scripts/ctest.sh" "$build"

# Run by root, the Linux tests run once more as a user who is not root: most users build that way,
# and a test that passes only with privileges must not pass unseen.
# It needs a mount namespace of its own, which a container may refuse even to root.
if [ "$(id -u)" -eq 0 ]; then
    if id nobody >/dev/null 2>&1 && unshare --mount --propagation private true 2>/dev/null; then
        echo "The Linux tests again, as a user who is not root:"
        bash "$root/scripts/as-unprivileged-user.sh" "$root" "$build" bash "$root/scripts/ctest.sh" "$build"
    else
        echo "Not running the Linux tests as a user who is not root: no mount namespace or no user nobody here."
    fi
fi

# Then the Windows x86-64 build and its tests under Wine; VORNEL_SKIP_WINDOWS=1 skips them.
if [ "${VORNEL_SKIP_WINDOWS:-0}" != 1 ]; then
    bash "$root/scripts/windows/test.sh"
fi
