#!/usr/bin/env bash
# Leaves text from another system (not UTF-8) in the current home folder, where JUCE reads it as a
# program starts and draws, then runs the command, if one is given.
#   foreign-home.sh [fonts] [user-dirs] [-- <command> [arguments...]]
# fonts:     a font pack from an older system in ~/.local/share/fonts, scanned at the first text drawn
# user-dirs: a ~/.config/user-dirs.dirs naming an application-data folder that is not UTF-8
set -euo pipefail

while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case "$1" in
        fonts)
            fonts="$HOME/.local/share/fonts"
            folder="$(printf '\xc1\xa9%.0s' {1..40})"
            mkdir -p "$fonts/$folder"
            for name in "$(printf 'D\xe9j\xe0 Vu Sans.ttf')" "$(printf '\x80uro Sans Regular.ttf')" \
                        "$(printf '\xc0\x80')$(printf 'A%.0s' {1..200}).ttf" "$folder/$(printf 'Caf\xe9').ttf"; do
                cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/$name"
            done
            ;;
        user-dirs)
            mkdir -p "$HOME/.config"
            printf 'XDG_CONFIG_HOME="$HOME/%s"\n' "$(printf '\xf0\x80\x80\xa9%.0s' {1..60})" >"$HOME/.config/user-dirs.dirs"
            ;;
        *)
            echo "foreign-home.sh: unknown item $1" >&2
            exit 2
            ;;
    esac
    shift
done

if [ $# -gt 0 ]; then
    shift
    exec "$@"
fi
