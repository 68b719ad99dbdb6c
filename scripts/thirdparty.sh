# Sourced by scripts/build.sh and scripts/windows/build.sh: fetches Debian source packages and
# builds them as static libraries, the same way for the Linux and the Windows build.
# Needs $SUDO set ("" or "sudo"); apt-get source needs dpkg-dev.

add_deb_src() {
    # Source entries for the Debian archive apt already uses (its binary entries, switched to
    # deb-src). Security-update sources are left out: a mirror need not carry their files.
    local out=/etc/apt/sources.list.d/vornel-deb-src.sources tmp f
    local others=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ "$f" != "${out%.sources}".* ]] && others+=("$f")
    done
    if grep -Eqs '^(Types:.*deb-src|deb-src )' "${others[@]}"; then
        return
    fi
    tmp="$(mktemp)"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out" ] || continue
        # Stanzas are separated by empty lines.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /(^|\n)URIs:[^\n]*\/debian\/?([ \n]|$)/ {
                 sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
    done
    : >"$tmp.list"
    if [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" && / [^ ]*\/debian\/? / { $1 = "deb-src"; print }' /etc/apt/sources.list >"$tmp.list"
    fi
    local changed=0 pair from to
    for pair in "$tmp:$out" "$tmp.list:${out%.sources}.list"; do
        from="${pair%%:*}"
        to="${pair#*:}"
        if [ -s "$from" ] && ! cmp -s "$from" "$to"; then
            $SUDO install -m 644 "$from" "$to"
            changed=1
        fi
    done
    rm -f "$tmp" "$tmp.list"
    if [ $changed = 1 ]; then
        $SUDO apt-get update -qq
    fi
}

source_dir() {
    # $1 folder of unpacked sources, $2 source package
    ls -d "$1/$2"-*/ | head -1
}

fetch_source() {
    # $1 source package, $2 folder to unpack into (skipped when it already holds the package).
    # The candidate version first, then any other version the archive lists.
    local pkg="$1" dest="$2" v
    if source_dir "$dest" "$pkg" >/dev/null 2>&1; then
        return
    fi
    mkdir -p "$dest"
    add_deb_src
    (
        cd "$dest"
        apt-get source -qq "$pkg" && exit
        for v in $(apt-cache showsrc "$pkg" | awk '/^Version:/ { print $2 }'); do
            apt-get source -qq "$pkg=$v" && exit
        done
        echo "Could not fetch the Debian source package $pkg" >&2
        exit 1
    )
}

cmake_static() {
    # $1 source dir, $2 build dir, $3 install prefix, rest: extra CMake options.
    # Quiet unless it fails; the log stays beside the build dir.
    local srcdir="$1" builddir="$2" prefix="$3"
    shift 3
    local log="$builddir.log"
    if ! { cmake -S "$srcdir" -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
               -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" \
            && cmake --build "$builddir" --parallel "${jobs:-$(nproc)}" \
            && cmake --install "$builddir"; } >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "Building $(basename "$srcdir") failed; full log: $log" >&2
        exit 1
    fi
}

build_soundtouch() {
    # $1 third-party folder (sources in src/, the library and its headers in prefix/), rest: extra
    # CMake options (a toolchain file, say). SoundTouch's own CMake build sets its optimisation
    # flags.
    local dir="$1"
    shift
    local prefix="$dir/prefix" stamp="$dir/prefix/.soundtouch"
    local options=(-DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF "$@")
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${options[*]}" ]; then
        return
    fi
    fetch_source soundtouch "$dir/src"
    local src
    src="$(source_dir "$dir/src" soundtouch)"
    echo "Building SoundTouch into $prefix"
    rm -rf "$dir/build-soundtouch"
    cmake_static "$src" "$dir/build-soundtouch" "$prefix" "${options[@]}"
    # The interpolation choice is declared with the rate transposer, which SoundTouch does not
    # install; its headers go beside the installed ones, whose names they include.
    cp "$src/source/SoundTouch/RateTransposer.h" "$src/source/SoundTouch/AAFilter.h" "$prefix/include/soundtouch/"
    echo "${options[*]}" >"$stamp"
}
