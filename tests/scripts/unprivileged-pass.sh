#!/usr/bin/env bash
# The pass that runs the tests again as a user who is not root never removes or changes a file
# outside the scratch it made, whatever stops it: each mount or umount of its set-up failing in
# turn, a refused tmpfs, SIGHUP, SIGINT or SIGTERM to its process group after each of those steps
# and while the command runs. It leaves nothing in /tmp and no mount behind. Where it cannot give
# the user what it needs (a checkout and build made with a umask that keeps others out), it says
# why in one line and lets its caller go on.
#   unprivileged-pass.sh <as-unprivileged-user.sh>
set -euo pipefail
pass="$(realpath "$1")"
# The canaries owe nothing to the user's settings: files nobody may read unless the row says so,
# and a commit made without the user's git configuration.
umask 022
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

if [ "$(id -u)" -ne 0 ]; then
    echo "needs root: only root runs the pass"
    exit 77
fi
if ! id nobody >/dev/null 2>&1 || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "needs the user nobody and a mount namespace"
    exit 77
fi

as_nobody() { setpriv --reuid=nobody --regid="$(id -gn nobody)" --clear-groups "$@"; }

# The stand-ins for mount and umount must stay reachable once the pass covers the folder that
# keeps nobody out, so the work folder itself is one nobody may pass through.
base="${TMPDIR:-/tmp}"
as_nobody test -x "$base" || base=/tmp
work="$(mktemp -d "$base/vornel-pass-test.XXXXXX")"
leftovers() { LC_ALL=C ls -d /tmp/vornel-unprivileged.* 2>/dev/null || true; }
mounts_below() { findmnt -ln -o TARGET | grep -F -e "$1" || true; }
new_leftovers() { LC_ALL=C comm -13 <(echo "$tmpBefore") <(leftovers); }
# A leftover of the pass under test holds no mount here: its mounts died with its namespace.
remove_leftovers() {
    local stray
    for stray in $(new_leftovers); do
        [ -n "$(mounts_below "$stray")" ] || rm -rf "$stray"
    done
}
cleanup() {
    remove_leftovers
    if [ -z "$(mounts_below "$work")" ]; then
        rm -rf "$work"
    else
        echo "left $work in place: something is mounted below it" >&2
    fi
}
tmpBefore="$(leftovers)"
trap cleanup EXIT
trap "exit 129" HUP
trap "exit 130" INT
trap "exit 143" TERM
chmod 755 "$work"

# A checkout (one file committed, one not) and a build folder beside it, in a folder nobody may not
# pass through, as a home folder is.
private="$work/private"
checkout="$private/Vornel"
build="$private/build"
# Made again after a row that destroyed them, so that each row starts from the same files.
make_files() {
    mkdir -m 700 "$private"
    mkdir -p "$checkout/src" "$build/test-output" "$build/Testing"
    echo 'int main() {}' >"$checkout/src/main.cpp"
    git -C "$checkout" init -q
    git -C "$checkout" add src
    git -C "$checkout" -c user.name=canary -c user.email=canary@localhost -c commit.gpgsign=false commit -qm canary
    echo 'work in progress' >"$checkout/uncommitted.txt"
    echo 'add_test(canary true)' >"$build/CTestTestfile.cmake"
    echo 'built' >"$build/canary.o"
}
snapshot() {
    (cd "$private" && LC_ALL=C find . -printf '%p %y %m %u %s %T@\n' | LC_ALL=C sort \
        && find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
make_files
filesBefore="$(snapshot)"

# mount and umount stand-ins: each call is counted; the one named fails, or is followed by a signal
# to the whole process group, as a closed terminal or a keyboard break sends it.
state="$work/state"
mkdir "$work/bin" "$state"
for tool in mount umount; do
    real="$(command -v "$tool")"
    cat >"$work/bin/$tool" <<EOF
#!/usr/bin/env bash
n=\$((\$(cat "$state/calls") + 1))
echo "\$n" >"$state/calls"
echo "\$n $tool \$*" >>"$state/log"
if [ "\${FAKE_FAIL_AT:-0}" = "\$n" ]; then
    echo "$tool: failed on purpose" >&2
    exit 32
fi
if [ "\${FAKE_REFUSE_TMPFS:-0}" = 1 ] && [[ " \$* " == *" -t tmpfs "* ]]; then
    echo "$tool: permission denied (tmpfs refused on purpose)" >&2
    exit 32
fi
status=0
"$real" "\$@" || status=\$?
if [ "\${FAKE_SIGNAL_AT:-0}" = "\$n" ]; then
    kill -s "\$FAKE_SIGNAL" 0
fi
exit \$status
EOF
    chmod 755 "$work/bin/$tool"
done

command=(bash -c 'echo "ran as $(id -un)"; test -r "$1/CTestTestfile.cmake" && echo "reads the build"; sleep "${2:-0}"' - "$build")
failed=0
rows=0

# Runs the pass with the settings given as NAME=VALUE words, then waits for its process group to
# end. Sets $status and $output.
run() {
    echo 0 >"$state/calls"
    : >"$state/log"
    status=0
    (cd "$work" && exec env "$@" PATH="$work/bin:$PATH" setsid -w env --default-signal=INT \
        bash "$pass" "$checkout" "$build" "${command[@]}") >"$state/output" 2>&1 &
    local group=$!
    wait "$group" || status=$?
    output="$(cat "$state/output")"
    for _ in $(seq 1 100); do
        pgrep -g "$group" >/dev/null || break
        sleep 0.1
    done
}

# Every file as it was, nothing of the pass in /tmp, no mount left, and what the row expects.
check() {
    local name="$1" expectation="$2" problem=""
    rows=$((rows + 1))
    local after stray
    after="$(snapshot)"
    stray="$(new_leftovers)"
    if [ "$after" != "$filesBefore" ]; then
        local gone="" file
        for file in Vornel/src/main.cpp Vornel/uncommitted.txt Vornel/.git/HEAD build/canary.o; do
            [ -e "$private/$file" ] || gone+=" $file"
        done
        problem="files changed${gone:+, gone:$gone}"
    elif [ -n "$stray" ]; then
        problem="left in /tmp: $stray"
    elif [ -n "$(mounts_below "$work")$(mounts_below /tmp/vornel-unprivileged.)" ]; then
        problem="left mounted: $(mounts_below "$work")$(mounts_below /tmp/vornel-unprivileged.)"
    else
        case "$expectation" in
        runs) [ "$status" -eq 0 ] && grep -qx 'ran as nobody' <<<"$output" && grep -qx 'reads the build' <<<"$output" \
                  || problem="the command did not run as nobody with the build readable" ;;
        says-why) [ "$status" -eq 0 ] && [ "$(wc -l <<<"$output")" -eq 1 ] && ! grep -q '^ran as' <<<"$output" \
                      || problem="expected one line saying why and status 0" ;;
        stops) ! grep -q '^ran as' <<<"$output" && { [ "$status" -ne 0 ] || [ "$(wc -l <<<"$output")" -eq 1 ]; } \
                   || problem="a failed set-up ran the command or was reported as success" ;;
        any) ;;
        esac
    fi
    remove_leftovers
    if [ -n "$problem" ]; then
        echo "FAIL $name: $problem (status $status)"
        sed 's/^/    /' <<<"$output" | head -5
        failed=$((failed + 1))
        rm -rf "$private"
        make_files
        filesBefore="$(snapshot)"
    else
        echo "ok   $name"
    fi
}

run
check "undisturbed" runs
steps="$(cat "$state/calls")"
echo "the set-up makes $steps mount and umount calls:"
sed 's/^/    /' "$state/log"

# A checkout and build made under umask 027: nobody may not enter them.
chmod o-rx "$checkout" "$build"
filesBefore="$(snapshot)"
run
check "build unreadable" says-why
chmod o+rx "$checkout" "$build"
filesBefore="$(snapshot)"

run FAKE_REFUSE_TMPFS=1
check "tmpfs refused" stops
for step in $(seq 1 "$steps"); do
    run FAKE_FAIL_AT="$step"
    check "call $step fails" stops
done

for signal in HUP INT TERM; do
    for step in $(seq 1 "$steps"); do
        run FAKE_SIGNAL="$signal" FAKE_SIGNAL_AT="$step"
        check "SIG$signal after call $step" any
    done
    # While the command runs as nobody.
    command[${#command[@]}]=29.5
    (
        for _ in $(seq 1 100); do
            pid="$(pgrep -u nobody -fx 'sleep 29.5' | head -1 || true)"
            [ -n "$pid" ] && kill -s "$signal" -- "-$(ps -o pgid= -p "$pid" | tr -d ' ')" && break
            sleep 0.1
        done
    ) &
    run
    wait
    unset 'command[${#command[@]}-1]'
    check "SIG$signal while the command runs" any
done

echo "$((rows - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
