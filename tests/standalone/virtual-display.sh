#!/usr/bin/env bash
# Runs a command on a virtual X display of its own. A bare Xvfb has no window manager, so atoms
# such as WM_PROTOCOLS do not exist yet, and JUCE 7 uses them as if they did (X error BadAtom on
# the first desktop window): create them before the command starts.
set -euo pipefail

if [ -z "${VORNEL_VIRTUAL_DISPLAY:-}" ]; then
    export VORNEL_VIRTUAL_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$@"
fi

for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
            _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN; do
    xprop -root -f _VORNEL_ATOM 32a -set _VORNEL_ATOM "$atom"
done
xprop -root -remove _VORNEL_ATOM

exec "$@"
