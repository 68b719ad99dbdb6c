#!/usr/bin/env bash
# Runs one Windows check: under Wine in a private Wine prefix made for it, on a virtual X display
# (or, for "module", on the PE headers alone; for "presets-native", natively on the build host).
#   wine_test.sh module     <output dir> <Vornel.vst3 module> <Vornel.exe>
#   wine_test.sh host       <output dir> <host test exe> <Vornel.vst3 module>
#   wine_test.sh standalone <output dir> <Vornel.exe>
#   wine_test.sh presets    <output dir> <preset probe exe>
#   wine_test.sh presets-native <output dir> <preset probe built for the build host>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../private-folder.sh"
mode="$1"
out="$2"
shift 2
mkdir -p "$out"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Wine runs on a virtual display of its own (its user32 wants one even for hidden windows), never
# on the developer's screen.
if [ -z "${VORNEL_WINE_TEST_XVFB:-}" ] && [ "$mode" != module ] && [ "$mode" != presets-native ]; then
    export VORNEL_WINE_TEST_XVFB=1
    # Tests run in parallel: each mode looks for a free display number from its own start.
    case "$mode" in host) first_display=140 ;; standalone) first_display=150 ;; *) first_display=160 ;; esac
    exec xvfb-run -a -n "$first_display" -s "-screen 0 1280x1024x24" bash "$0" "$mode" "$out" "$@"
fi

prefix=""
new_prefix() {
    mkdir -p "$out/$mode"
    # A folder of its own (two runs of the same check never share one) holding the prefix and
    # Wine's home and temporary files: Debian's Wine makes its server's folder in TMPDIR and never
    # removes it.
    wine_home="$(mktemp -d "$out/$mode/wine.XXXXXX")"
    prefix="$wine_home/prefix"
    mkdir "$wine_home/tmp"
    export HOME="$wine_home" TMPDIR="$wine_home/tmp" XDG_CONFIG_HOME="$wine_home/.config" \
        XDG_DATA_HOME="$wine_home/.local/share" XDG_CACHE_HOME="$wine_home/.cache"
    export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
    # No Mono or Gecko installers; no sound card is needed, so no audio driver is loaded; no menu
    # entries or file associations for the desktop.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv,winemenubuilder.exe=d"
    # A prefix takes about 700 MB; keep it only when asked to (VORNEL_KEEP_WINEPREFIX=1). Otherwise
    # removed once the server and every Wine process of the prefix have ended.
    trap 'wineserver -k 2>/dev/null || true
          [ "${VORNEL_KEEP_WINEPREFIX:-0}" = 1 ] || remove_once_unused "$wine_home"' EXIT
    wineboot -i >"$out/$mode/wineboot.log" 2>&1 || fail "wineboot"
    wineserver -w
}

# The form every platform writes: JUCE's XML writer with CR LF line ends, the fresh tree's
# parameters in identifier order.
check_preset_file() {
    # Letter ranges and the tools' reading in one locale: Turkish rules leave "i" out of [a-z].
    local LC_ALL=C.UTF-8
    local file="$1" first lf_only ids line expected
    first="$(head -c 38 "$file")"
    [ "$first" == '<?xml version="1.0" encoding="UTF-8"?>' ] || fail "unexpected first line: $first"
    [ "$(sed -n 2p "$file")" == $'\r' ] || fail "no empty line after the declaration"
    [ "$(sed -n 3p "$file")" == $'<Vornel>\r' ] || fail "root element is not a bare <Vornel>: $(sed -n 3p "$file")"
    tail -c 11 "$file" | cmp -s - <(printf '</Vornel>\r\n') || fail "file does not end with </Vornel> CR LF"
    lf_only="$(grep -c $'[^\r]$' "$file" || true)"
    [ "$lf_only" -eq 0 ] || fail "$lf_only lines end without CR"
    ids=""
    while IFS= read -r line; do
        [[ "$line" =~ ^\ \ \<PARAM\ id=\"([a-z]+)\"\ value=\"[-0-9.e]+\"/\>$'\r'$ ]] || fail "unexpected line: $line"
        ids+="${BASH_REMATCH[1]} "
    done < <(sed -n '4,$p' "$file" | sed '$d')
    expected="density drive gate grit mass mix output pluck sub sustain tier tight tone voice "
    [ "$ids" == "$expected" ] || fail "parameters: $ids"
    echo "file form: XML declaration, bare <Vornel> root, 14 PARAM children in identifier order, CR LF"
}

case "$mode" in
module)
    # Exports and imports, read from the PE headers. objdump's words are translated, and Turkish
    # case rules make "WINMM" lower-case to "wInmm": the tools' text is read in one locale.
    export LC_ALL=C.UTF-8
    module="$1"
    exe="$2"
    objdump=x86_64-w64-mingw32-objdump
    exports="$($objdump -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')"
    for symbol in GetPluginFactory InitDll ExitDll; do
        grep -qw "$symbol" <<<"$exports" || fail "$module does not export $symbol"
        echo "exports $symbol"
    done
    count="$(grep -c '^[[:space:]]*\[ *[0-9]*\]' <<<"$exports" || true)"
    [ "$count" -eq 3 ] || fail "$module exports $count symbols, not only its three entry points"
    # Windows' own DLLs; anything else (the mingw runtimes, zlib, libpng, ...) must be linked in.
    system_dlls="advapi32 comctl32 comdlg32 crypt32 d2d1 d3d11 dwmapi dwrite dxgi gdi32 gdiplus imm32
        kernel32 msvcrt ole32 oleaut32 opengl32 setupapi shell32 shlwapi user32 uxtheme version
        winhttp wininet winmm ws2_32 wsock32 bcrypt ntdll rpcrt4"
    system_dlls=" $(echo $system_dlls) "
    for file in "$module" "$exe"; do
        imports="$($objdump -p "$file" | awk '/DLL Name:/ { print $3 }')"
        [ -n "$imports" ] || fail "no imports read from $file"
        while read -r dll; do
            name="$(tr '[:upper:]' '[:lower:]' <<<"${dll%.*}")"
            [[ "$system_dlls" == *" $name "* ]] || fail "$(basename "$file") imports $dll, which is not a Windows system DLL"
        done <<<"$imports"
        echo "$(basename "$file") imports only system DLLs:" $imports
    done
    ;;

host)
    exe="$1"
    module="$2"
    new_prefix
    wine "$exe" "$(winepath -w "$module")" 2>"$out/host/wine-stderr.log" | tee "$out/host/host.log"
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || fail "host test exited with $status (see $out/host)"
    ;;

standalone)
    exe="$1"
    stay_up_seconds="${VORNEL_STANDALONE_SECONDS:-15}"
    new_prefix
    rm -f "$out/standalone/standalone.png"
    wine "$exe" >"$out/standalone/wine.log" 2>&1 &
    pid=$!
    # The window appears within a few seconds; it must still be there after the whole wait.
    window=""
    for _ in $(seq 1 "$stay_up_seconds"); do
        sleep 1
        kill -0 "$pid" 2>/dev/null || fail "the standalone app exited (see $out/standalone/wine.log)"
        window="$(xwininfo -root -tree 2>/dev/null | grep -m1 '"Vornel"' || true)"
    done
    kill -0 "$pid" 2>/dev/null || fail "the standalone app exited (see $out/standalone/wine.log)"
    [ -n "$window" ] || fail "no window named Vornel appeared"
    echo "window: $window"
    LC_ALL=C.UTF-8 import -window root "$out/standalone/standalone.png"
    [ -s "$out/standalone/standalone.png" ] || fail "no screenshot"
    echo "screenshot: $out/standalone/standalone.png"
    kill "$pid" 2>/dev/null || true
    wineserver -k || true
    wait "$pid" 2>/dev/null || true
    ;;

presets)
    exe="$1"
    name="Wine Probe"
    new_prefix
    wine "$exe" "$name" 2>"$out/presets/wine-stderr.log" | tee "$out/presets/probe.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "preset probe failed"
    wineserver -w
    # %APPDATA% of the prefix's user, as Wine lays it out.
    appdata="$(ls -d "$prefix"/drive_c/users/*/AppData/Roaming | grep -v /Public/ | head -1)"
    file="$appdata/Quenmark Audio/Vornel/Presets/$name.vornel"
    [ -f "$file" ] || fail "no preset file at $file"
    grep -q 'Roaming\\Quenmark Audio\\Vornel\\Presets' "$out/presets/probe.log" \
        || fail "the processor's preset folder is not in the roaming application data"
    cp "$file" "$out/presets/"
    echo "preset file: $file"
    check_preset_file "$file"
    ;;

presets-native)
    # The same probe built for the build host, in a home folder of its own.
    exe="$1"
    name="Native Probe"
    mkdir -p "$out/presets-native"
    home="$(mktemp -d "$out/presets-native/home.XXXXXX")"
    trap 'remove_once_unused "$home"' EXIT
    HOME="$home" XDG_CONFIG_HOME="" "$exe" "$name" | tee "$out/presets-native/probe.log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || fail "preset probe failed"
    file="$(find "$home" -name "$name.vornel" | head -1)"
    [ -n "$file" ] || fail "no preset file under $home"
    [[ "$file" == */"Quenmark Audio/Vornel/Presets/$name.vornel" ]] || fail "preset file at $file"
    cp "$file" "$out/presets-native/"
    echo "preset file: $file"
    check_preset_file "$file"
    ;;

*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
