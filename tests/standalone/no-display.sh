#!/usr/bin/env bash
# Starts the standalone app with no X display (DISPLAY unset, then set to a display with no
# server behind it): each time it must exit with status 1 and a one-line message on stderr that
# says what it needs, instead of crashing or hanging.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../private-folder.sh"
app="$1"
out="$2/standalone-no-display"
mkdir -p "$out"

scratch="$(mktemp -d "$out/home.XXXXXX")"
trap 'remove_once_unused "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config"

# A display number with no server (no socket, no lock file) on this machine.
free=4242
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done

failed=0
check() {
    local name="$1" expected="$2"
    shift 2
    local status=0
    "$@" timeout 60 "$app" >"$out/$name.out" 2>"$out/$name.err" || status=$?
    local problem=""
    if [ "$status" -ne 1 ]; then
        problem="exit status $status, expected 1"
    elif [ "$(wc -l <"$out/$name.err")" -ne 1 ]; then
        problem="stderr is not one line"
    elif ! grep -qF "$expected; the app needs a desktop session or a virtual display" "$out/$name.err"; then
        problem="stderr does not say what is missing and what the app needs"
    elif [ -s "$out/$name.out" ]; then
        problem="unexpected output on stdout"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL ($name): $problem" >&2
        echo "--- stdout ---" >&2; cat "$out/$name.out" >&2
        echo "--- stderr ---" >&2; cat "$out/$name.err" >&2
        failed=1
    else
        echo "$name: $(cat "$out/$name.err")"
    fi
}

check display-unset "DISPLAY is not set" env -u DISPLAY
check display-unopenable "cannot open display \":$free\"" env DISPLAY=":$free"
exit "$failed"
