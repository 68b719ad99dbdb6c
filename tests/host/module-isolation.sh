#!/usr/bin/env bash
# The built programs keep their SoundTouch to themselves: no SoundTouch symbol in their dynamic
# symbol tables, neither offered nor wanted, and no SoundTouch library among those they need.
#   module-isolation.sh <VST3 module .so> [<program> ...]
set -euo pipefail
# Only the tools' text is read here, in one locale: readelf's words are translated.
export LC_ALL=C.UTF-8
status=0
for file in "$@"; do
    symbols="$(nm -D -C "$file")"
    needed="$(readelf -d "$file" | awk '/\(NEEDED\)/ { print $NF }')"
    if [ -z "$symbols" ] || [ -z "$needed" ]; then
        echo "FAIL: could not read the dynamic section of $file"
        exit 1
    fi
    if grep -i soundtouch <<<"$symbols"; then
        echo "FAIL: $(basename "$file") has the SoundTouch symbols above in its dynamic symbol table"
        status=1
    fi
    if grep -i soundtouch <<<"$needed"; then
        echo "FAIL: $(basename "$file") needs the library above"
        status=1
    fi
    echo "$(basename "$file") needs:" $needed
done
exit $status
