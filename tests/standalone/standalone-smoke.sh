#!/usr/bin/env bash
# Starts the standalone app on the current (virtual) display with no sound card and a scratch
# home folder, checks that its window appears and that it stays up, saves a screenshot, then
# asks it to quit.
#   standalone-smoke.sh <app> <output folder> [presets | fonts | user-dirs]
# Each variant leaves text from another system (not UTF-8) where the app reads it as it starts:
# the preset folder always, and the user's font folder or ~/.config/user-dirs.dirs as well.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../private-folder.sh"
app="$1"
out="$2"
variant="${3:-presets}"
mkdir -p "$out"

scratch="$(mktemp -d "$out/standalone-home.XXXXXX")"
pid=""
trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; remove_once_unused "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config"
log="$out/standalone-$variant.log"

# The preset folder as a pack made on another system leaves it: names that are not UTF-8 and an
# upper-case extension, beside an ordinary preset. The window lists the folder as it opens.
presets="$scratch/.config/Quenmark Audio/Vornel/Presets"
mkdir -p "$presets"
printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<Vornel>\n  <PARAM id="mass" value="3"/>\n</Vornel>\n' >"$presets/Ordinary.vornel"
for name in "$(printf '\xc1\xa9%.0s' {1..40})" "$(printf '\xc0\x80')$(printf 'A%.0s' {1..200})" "$(printf 'Caf\xe9 Bass')"; do
    cp "$presets/Ordinary.vornel" "$presets/$name.vornel"
done
cp "$presets/Ordinary.vornel" "$presets/Loud.VORNEL"
presetsBefore="$(cd "$presets" && ls -A | LC_ALL=C sort | md5sum) $(cat "$presets"/* | md5sum)"

if [ "$variant" != presets ]; then
    bash "$(dirname "${BASH_SOURCE[0]}")/foreign-home.sh" "$variant"
fi

fail() {
    echo "FAIL: $*" >&2
    echo "--- app output ---" >&2
    cat "$log" >&2 || true
    exit 1
}

# Started with a low soft open-file limit under the hard one, as a desktop session starts programs:
# the app may raise its own soft limit, up to 8192, but leaves the hard limit as it found it.
hard="$(ulimit -Hn)"
soft=$((hard < 1024 ? hard : 1024))
expectedSoft=$((hard < 8192 ? hard : 8192))
(
    ulimit -Sn "$soft"
    exec "$app"
) >"$log" 2>&1 &
pid=$!

hasWindow() { xwininfo -root -tree 2>/dev/null | grep -q '"Vornel"'; }

for _ in $(seq 1 150); do
    hasWindow && break
    kill -0 "$pid" 2>/dev/null || fail "the app exited before showing its window"
    sleep 0.2
done
hasWindow || fail "no window named Vornel appeared"

limits="$(awk '/^Max open files/ { print $4, $5 }' "/proc/$pid/limits")"
[ "$limits" = "$expectedSoft $hard" ] \
    || fail "open-file limits (soft hard) are $limits, expected $expectedSoft $hard (started with $soft $hard)"
echo "open-file limits $soft $hard raised to $limits"

# It has to stay up with no audio device to open.
sleep 4
kill -0 "$pid" 2>/dev/null || fail "the app exited while idle"

shot="$out/standalone-$variant.png"
# ImageMagick matches its option and format names by the locale's case rules: under Turkish ones
# "info:" is no format, so convert wrote a file of that name, which every later run then took for
# its output. It runs in one locale, and identify prints to stdout with no output name at all.
LC_ALL=C.UTF-8 import -window root "$shot" || fail "no screenshot"
colours="$(LC_ALL=C.UTF-8 identify -format '%k' "$shot")"
[[ "$colours" =~ ^[[:digit:]]+$ ]] || fail "could not count the screenshot's colours: '$colours'"
[ "$colours" -gt 8 ] || fail "the screenshot is nearly blank ($colours colours)"
echo "window up for 4 s; screenshot $shot ($colours colours)"

# A keyboard break makes a JUCE app quit through its normal shutdown.
kill -INT "$pid"
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "the app did not quit within 10 s"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the app quit with status $status"
echo "quit cleanly"
[ "$(cd "$presets" && ls -A | LC_ALL=C sort | md5sum) $(cat "$presets"/* | md5sum)" = "$presetsBefore" ] \
    || fail "the preset folder changed"
echo "preset folder with foreign names left as it was"
