# Sourced by scripts/build.sh and scripts/windows/build.sh: fetches Debian source packages and
# builds them as static libraries, the same way for the Linux and the Windows build.
# Sources are fetched as the calling user from the repositories apt already uses, following apt's
# configuration as apt does (APT_CONFIG included). Nothing under /etc/apt is written and the
# system's package lists are not refreshed: where the system's apt offers no source, a private apt
# state beside the unpacked sources holds the deb-src entries and their lists. apt-get source needs
# dpkg-dev.

debian_source_entries() {
    # Prints a deb-src entry for each of Debian's own repositories among those apt uses. $1: keep (1)
    # or leave out (0) a repository whose Release file apt has not fetched, so that its origin is
    # unknown; the rest go to apt-get (a private state's options). Security updates are left out: a
    # mirror need not carry their sources.
    local keepUnknown="$1"
    shift
    local format=$'$(TARGET_OF)\t$(REPO_URI)\t$(RELEASE)\t$(COMPONENT)\t$(ORIGIN)\t$(LABEL)'
    # With release information apt lists only the repositories whose lists it has; without, all.
    {
        apt-get "$@" indextargets --format "$format"
        apt-get "$@" indextargets --no-release-info --format "$format" | sed 's/$/\tunknown/'
    } | awk -F '\t' -v keepUnknown="$keepUnknown" '
        $1 != "deb" && $1 != "deb-src" { next }
        {
            repo = $2 "\t" $3
            if (!(repo in seen)) { seen[repo] = 1; order[++repos] = repo }
            if ($7 != "unknown") known[repo] = ($5 == "Debian" && $6 != "Debian-Security")
            if ($4 != "" && !((repo, $4) in hasComponent)) {
                hasComponent[repo, $4] = 1
                components[repo] = components[repo] " " $4
            }
        }
        END {
            for (i = 1; i <= repos; ++i) {
                repo = order[i]
                if (repo in known ? known[repo] : keepUnknown) {
                    split(repo, part, "\t")
                    print "deb-src " part[1] " " part[2] components[repo]
                }
            }
        }'
}

source_dir() {
    # $1 folder of unpacked sources, $2 source package
    ls -d "$1/$2"-*/ | head -1
}

apt_source() {
    # $1 source package, the rest go to apt-get. Unpacks into the current folder: the candidate
    # version first, then any other version the archive lists.
    local pkg="$1" v
    shift
    apt-get "$@" source -qq "$pkg" && return
    for v in $(apt-cache "$@" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }'); do
        apt-get "$@" source -qq "$pkg=$v" && return
    done
    return 1
}

private_apt_state() {
    # $1 folder: makes an apt state of its own there and prints the configuration file that points
    # apt at it; everything else follows the system's configuration, but its update hooks.
    local state="$1"
    mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
    printf '%s\n' \
        '#clear APT::Update::Pre-Invoke;' \
        '#clear APT::Update::Post-Invoke;' \
        '#clear APT::Update::Post-Invoke-Success;' \
        "Dir::Etc::SourceList \"$state/sources.list\";" \
        "Dir::Etc::SourceParts \"$state/sources.list.d\";" \
        "Dir::State::Lists \"$state/lists\";" \
        "Dir::Cache \"$state/cache\";" >"$state/apt.conf"
    echo "$state/apt.conf"
}

fetch_source() {
    # $1 source package, $2 folder to unpack into (skipped when it already holds the package). The
    # package is unpacked in a scratch folder and moved in only when complete, so a failed fetch
    # leaves nothing that the next run would take for done.
    local pkg="$1" dest="$2"
    if source_dir "$dest" "$pkg" >/dev/null 2>&1; then
        return
    fi
    mkdir -p "$dest"
    local state="$dest/.apt" scratch config log fetched=0
    scratch="$(mktemp -d "$dest/.fetch-$pkg.XXXXXX")"
    config="$(private_apt_state "$state")"
    log="$state/fetch-$pkg.log"
    : >"$log"

    # The system's own deb-src entries where they offer it, else Debian's in the private state. apt
    # keeps its caches in memory for the system's view, leaving the system's cache files alone.
    local inMemory=(-o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    if apt-cache "${inMemory[@]}" showsrc "$pkg" 2>>"$log" | grep -q '^Package:' \
        && (cd "$scratch" && apt_source "$pkg" "${inMemory[@]}") >>"$log" 2>&1; then
        fetched=1
    else
        rm -rf "${scratch:?}"/*
        debian_source_entries 1 "${inMemory[@]}" >"$state/sources.list"
        # A repository that offers no sources fails here; the others still count.
        apt-get -c "$config" update -qq >>"$log" 2>&1 || true
        # Now that apt has read their Release files, only Debian's repositories stay.
        debian_source_entries 0 -c "$config" >"$state/sources.list.new"
        mv "$state/sources.list.new" "$state/sources.list"
        if (cd "$scratch" && apt_source "$pkg" -c "$config") >>"$log" 2>&1; then
            fetched=1
        fi
    fi
    if [ "$fetched" = 0 ]; then
        rm -rf "$scratch"
        {
            echo "Could not fetch the Debian source package $pkg."
            echo "Tried the deb-src entries apt has, then deb-src entries for the Debian repositories that apt"
            echo "installs packages from, in an apt state of the build's own ($state; the system's apt setup"
            echo "is left as it is). apt said (all of it in $log):"
            tail -n 15 "$log" | sed 's/^/  /'
            echo "Check that this machine reaches the Debian archive apt uses (network, proxy), or add a"
            echo "deb-src entry for a Debian mirror to apt's sources; then run the command again."
        } >&2
        exit 1
    fi
    # The unpacked folder goes last: it marks the package as fetched.
    find "$scratch" -mindepth 1 -maxdepth 1 ! -type d -exec mv -t "$dest" {} +
    mv "$scratch"/*/ "$dest"/
    rmdir "$scratch"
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
