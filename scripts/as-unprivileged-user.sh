#!/usr/bin/env bash
# For root: runs a command as a user who is not root (nobody), with a home and a temporary folder
# of its own, so that a test which passes only with privileges is seen to fail. It runs in a mount
# namespace of its own, where the build's test output and CTest's records go to scratch folders the
# user may write, and a folder the user may not pass through on the way to the checkout or the build
# (a home folder kept private, say) is made passable. Nothing outside that namespace changes.
# Where the user cannot be given what the tests need, it says why in one line and runs nothing.
#   as-unprivileged-user.sh <checkout> <build folder> <command> [arguments...]
#
# Safe to interrupt at any moment: all it makes, and every mount, lives on a tmpfs inside its own
# mount namespace, and every process it starts inside a process namespace of its own; both go when
# it ends, however it ends. It never removes anything recursively; the one folder it makes on disk
# stays empty and goes with rmdir.
set -euo pipefail
user=nobody
# Mounts and processes of their own, gone when the first process ends: a test's straggler cannot
# outlive the pass and write where its scratch folder was. unshare itself outlasts an interrupt, so
# that the first process can let the others end in order.
own_namespaces=(env --ignore-signal=HUP,INT,TERM
                unshare --mount --propagation private --pid --fork --mount-proc --kill-child
                env --default-signal=HUP,INT,TERM)

skip() {
    echo "Skipped: $*"
    exit 0
}

if [ -z "${VORNEL_UNPRIVILEGED_SCRATCH:-}" ]; then
    id "$user" >/dev/null 2>&1 || skip "there is no user $user here."
    "${own_namespaces[@]}" true 2>/dev/null || skip "no mount and process namespace can be had here."
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM
    scratch=""
    trap '[ -z "$scratch" ] || rmdir "$scratch" 2>/dev/null || echo "Left $scratch in place: it is not empty." >&2' EXIT
    scratch="$(mktemp -d /tmp/vornel-unprivileged.XXXXXX)"
    VORNEL_UNPRIVILEGED_SCRATCH="$scratch" "${own_namespaces[@]}" bash "$0" "$@"
    exit 0
fi

scratch="$VORNEL_UNPRIVILEGED_SCRATCH"

# This shell is the first process of the namespace: when it ends, whatever is left is killed. What
# is left gets 10 s to end by itself (a server shutting down, as Xvfb removes its lock in /tmp
# last), and is asked to end first when the pass is interrupted.
still_running() {
    local proc stat rest
    left=()
    for proc in /proc/[0-9]*; do
        [ "$proc" != "/proc/$$" ] || continue
        { read -r stat <"$proc/stat"; } 2>/dev/null || continue
        rest="${stat##*) }"
        [ "${rest%% *}" != Z ] || continue
        stat="${stat#* (}"
        left+=("${stat%) *}")
    done
    [ "${#left[@]}" -gt 0 ]
}
end_namespace() {
    [ "$1" -lt 128 ] || kill -TERM -1 2>/dev/null || true
    for _ in $(seq 1 100); do
        still_running || exit "$1"
        sleep 0.1
    done
    echo "Still running after the command, ended now: ${left[*]}" >&2
    exit "$1"
}
trap 'end_namespace 129' HUP
trap 'end_namespace 130' INT
trap 'end_namespace 143' TERM

checkout="$(realpath "$1")"
build="$(realpath "$2")"
shift 2
group="$(id -gn "$user")"

as_user() { setpriv --reuid="$user" --regid="$group" --clear-groups "$@"; }

mount -t tmpfs -o mode=755 vornel-unprivileged "$scratch" 2>/dev/null || skip "no tmpfs can be mounted here."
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
while IFS= read -r blocked; do
    [ -z "$blocked" ] || mount -t tmpfs -o mode=755 vornel-passage "$blocked"
done < <(printf '%s\n' "${covers[@]}" | LC_ALL=C sort -u)
for pair in "${kept[@]}"; do
    mkdir -p "${pair#*:}"
    mount --rbind "${pair%%:*}" "${pair#*:}"
done

if ! as_user test -x "$checkout" || ! as_user test -r "$build/CTestTestfile.cmake"; then
    skip "the user $user cannot read the checkout $checkout or the build in $build (made with a umask that keeps others out?)."
fi

mkdir -p "$build/test-output" "$build/Testing"
mount --bind "$scratch/test-output" "$build/test-output"
mount --bind "$scratch/Testing" "$build/Testing"

cd /
status=0
as_user env -i PATH="$PATH" HOME="$scratch/home" TMPDIR="$scratch/tmp" USER="$user" LOGNAME="$user" \
    ${LANG:+LANG="$LANG"} ${LC_ALL:+LC_ALL="$LC_ALL"} "$@" || status=$?
end_namespace "$status"
