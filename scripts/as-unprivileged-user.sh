#!/usr/bin/env bash
# For root: runs a command as a user who is not root (nobody), with a home and a temporary folder
# of its own, so that a test which passes only with privileges is seen to fail. It runs in a mount
# namespace of its own, where the build's test output and CTest's records go to scratch folders the
# user may write, and a folder the user may not pass through on the way to the checkout or the build
# (a home folder kept private, say) is made passable. Nothing outside that namespace changes.
#   as-unprivileged-user.sh <checkout> <build folder> <command> [arguments...]
set -euo pipefail

if [ -z "${VORNEL_OWN_MOUNTS:-}" ]; then
    VORNEL_OWN_MOUNTS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
checkout="$(realpath "$1")"
build="$(realpath "$2")"
shift 2
user=nobody
group="$(id -gn "$user")"

as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }

scratch="$(mktemp -d /tmp/vornel-unprivileged.XXXXXX)"
# Never into a mount: the checkout is bound into the scratch folder for a moment.
trap 'rm -rf --one-file-system "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/home" "$scratch/tmp" "$scratch/test-output" "$scratch/Testing"
chown "$user:$group" "$scratch/home" "$scratch/tmp" "$scratch/test-output" "$scratch/Testing"

# The highest folder above $1 that the user may not pass through, if any.
blocking_folder() {
    local dir="$1" blocked=""
    while [ "$dir" != / ]; do
        dir="$(dirname "$dir")"
        as_user test -x "$dir" || blocked="$dir"
    done
    echo "$blocked"
}

# Each needed folder is kept aside, the blocking folder above it covered by an empty passable one,
# and the needed folder put back in its place.
needed=("$checkout")
case "$build/" in "$checkout"/*) ;; *) needed+=("$build") ;; esac
kept=()
covers=()
for dir in "${needed[@]}"; do
    blocked="$(blocking_folder "$dir")"
    [ -n "$blocked" ] || continue
    keep="$scratch/kept-${#kept[@]}"
    mkdir "$keep"
    mount --rbind "$dir" "$keep"
    kept+=("$keep:$dir")
    covers+=("$blocked")
done
for blocked in $(printf '%s\n' "${covers[@]}" | sort -u); do
    mount -t tmpfs -o mode=755 vornel-passage "$blocked"
done
for pair in "${kept[@]}"; do
    mkdir -p "${pair#*:}"
    mount --rbind "${pair%%:*}" "${pair#*:}"
    umount -R "${pair%%:*}"
done

mkdir -p "$build/test-output" "$build/Testing"
mount --bind "$scratch/test-output" "$build/test-output"
mount --bind "$scratch/Testing" "$build/Testing"

if ! as_user test -r "$build/CTestTestfile.cmake"; then
    echo "The user $user cannot read the build in $build (files made with a umask that keeps others out?)" >&2
    exit 1
fi

cd /
as_user env -i PATH="$PATH" HOME="$scratch/home" TMPDIR="$scratch/tmp" USER="$user" LOGNAME="$user" \
    ${LANG:+LANG="$LANG"} "$@"
