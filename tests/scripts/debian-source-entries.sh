#!/usr/bin/env bash
# The deb-src entries the build fetches its Debian sources from, over a table of apt setups. Each
# setup is read by apt itself, in a scratch apt root of its own with no network; the entries found
# are then read back by apt, which must plan to fetch a Sources index for each.
#   debian-source-entries.sh <scripts/thirdparty.sh>
set -euo pipefail
source "$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
checks=0
roots=0

# A new apt root, $apt; its sources go to $apt/etc/apt.
new_root() {
    apt="$scratch/root-$((++roots))"
    mkdir -p "$apt"/etc/apt/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} \
        "$apt"/var/lib/apt/lists/partial "$apt"/var/cache/apt/archives/partial
    : >"$apt/status"
    printf 'Dir "%s/";\nDir::State::status "%s/status";\n' "$apt" "$apt" >"$apt/apt.conf"
}

# apt matches field names by the locale's case rules (under Turkish ones "uris" is not "URIs"):
# the setups are read in one locale.
in_root() { LC_ALL=C.UTF-8 APT_CONFIG="$1/apt.conf" "${@:2}"; }

# Gives the repositories at URIs starting with $1 lists, as apt update would: a Release file with
# origin $2 and label $3, and an index.
fetched() {
    local prefix="$1" origin="$2" label="$3" uri file rel
    while IFS=$'\t' read -r uri rel file; do
        [[ "$uri" == "$prefix"* ]] || continue
        : >"$file"
        printf 'Origin: %s\nLabel: %s\nCodename: %s\n' "$origin" "$label" "$rel" \
            >"${file%%_dists_*}_dists_${rel//\//_}_InRelease"
    done < <(in_root "$apt" apt-get indextargets --no-release-info --format $'$(REPO_URI)\t$(RELEASE)\t$(FILENAME)')
}

# Checks the entries found in the current root, leaving out repositories of unknown origin when $2
# is 0, against the expected lines.
check() {
    local name="$1" keepUnknown="$2" expected="$3" found setup="$apt"
    checks=$((checks + 1))
    found="$(in_root "$apt" debian_source_entries "$keepUnknown")"
    if [ "$found" != "$expected" ]; then
        printf 'FAIL %s\n  expected:\n%s\n  found:\n%s\n' "$name" "$(sed 's/^/    /' <<<"$expected")" \
            "$(sed 's/^/    /' <<<"$found")"
        failed=$((failed + 1))
        return
    fi
    new_root
    echo "$found" >"$apt/etc/apt/sources.list"
    local back="$apt"
    apt="$setup"
    in_root "$back" apt-get update --print-uris >"$back.uris" 2>&1 || true
    while read -r _ uri suite components; do
        for component in $components; do
            if ! grep -q "^'${uri}dists/$suite/$component/source/Sources" "$back.uris"; then
                printf 'FAIL %s: apt plans no Sources index for %s %s %s\n' "$name" "$uri" "$suite" "$component"
                sed 's/^/    /' "$back.uris"
                failed=$((failed + 1))
                return
            fi
        done
    done <<<"$found"
    echo "ok   $name"
}

debian='http://deb.debian.org/debian/'

new_root
echo 'deb http://deb.debian.org/debian bookworm main' >"$apt/etc/apt/sources.list"
check "one-line entries, as debootstrap writes them" 1 "deb-src ${debian} bookworm main"

new_root
cat >"$apt/etc/apt/sources.list" <<'LIST'
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main contrib
deb [ arch=amd64 ] http://deb.debian.org/debian bookworm-updates main
LIST
check "one-line entries with options" 1 "deb-src ${debian} bookworm main contrib
deb-src ${debian} bookworm-updates main"

new_root
cat >"$apt/etc/apt/sources.list.d/debian.sources" <<'LIST'
Types: deb deb-src
URIs: http://deb.debian.org/debian
# a comment inside the stanza
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
LIST
fetched http://deb.debian.org/debian-security/ Debian Debian-Security
check "deb822 stanzas, a comment inside one, security updates left out" 1 "deb-src ${debian} bookworm main
deb-src ${debian} bookworm-updates main"

new_root
cat >"$apt/etc/apt/sources.list" <<'LIST'
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
# deb-src http://deb.debian.org/debian bookworm-updates main
LIST
check "deb-src entries already there, one commented out" 1 "deb-src ${debian} bookworm main"

new_root
echo 'deb http://apt-cache.example.net:3142/debian bookworm main' >"$apt/etc/apt/sources.list"
check "a caching proxy" 1 "deb-src http://apt-cache.example.net:3142/debian/ bookworm main"

new_root
echo 'deb https://repo.example.com/pub/linux/debian-mirror bookworm main' >"$apt/etc/apt/sources.list"
check "a mirror whose path does not end in /debian, lists not fetched yet" 1 \
    "deb-src https://repo.example.com/pub/linux/debian-mirror/ bookworm main"
fetched https://repo.example.com/ Debian Debian
check "the same mirror once apt has its lists" 0 \
    "deb-src https://repo.example.com/pub/linux/debian-mirror/ bookworm main"

new_root
echo 'deb http://snapshot.debian.org/archive/debian/20250520T000000Z bookworm main' >"$apt/etc/apt/sources.list"
check "a dated snapshot archive" 1 "deb-src http://snapshot.debian.org/archive/debian/20250520T000000Z/ bookworm main"

new_root
printf 'deb\thttp://deb.debian.org/debian\tbookworm\tmain\n' >"$apt/etc/apt/sources.list"
check "fields separated by tabs" 1 "deb-src ${debian} bookworm main"

new_root
echo 'deb http://deb.debian.org/debian bookworm main' >"$apt/etc/apt/sources.list.d/debian.list"
check "one-line entries in sources.list.d" 1 "deb-src ${debian} bookworm main"

new_root
cat >"$apt/etc/apt/sources.list" <<'LIST'
deb http://deb.debian.org/debian bookworm main
deb https://vendor.example.com/apt stable main
deb-src https://vendor.example.com/apt stable main
deb https://other.example.org/apt stable main
LIST
fetched http://deb.debian.org/ Debian Debian
fetched https://vendor.example.com/ Vendor Vendor
check "a vendor's repository with deb-src entries of its own" 1 "deb-src ${debian} bookworm main
deb-src https://other.example.org/apt/ stable main"
check "the same, leaving out what apt has not fetched" 0 "deb-src ${debian} bookworm main"

new_root
cat >"$apt/etc/apt/sources.list.d/debian.sources" <<'LIST'
Types: deb
URIs: mirror+file:///etc/apt/mirrors/debian.list
Suites: bookworm bookworm-updates
Components: main
LIST
check "a mirror list" 1 "deb-src mirror+file:/etc/apt/mirrors/debian.list/ bookworm main
deb-src mirror+file:/etc/apt/mirrors/debian.list/ bookworm-updates main"

new_root
cat >"$apt/etc/apt/sources.list.d/debian.sources" <<'LIST'
types: deb
uris: http://deb.debian.org/debian
suites: bookworm
components: main non-free-firmware
LIST
check "deb822 field names in lower case" 1 "deb-src ${debian} bookworm main non-free-firmware"

new_root
check "no repositories at all" 1 ""

# A source that cannot be had (here an archive that holds nothing): one message that names the
# package, and nothing left behind that the next run would take for fetched, nor anything of apt's
# own setup changed.
new_root
mkdir "$scratch/empty-archive"
echo "deb file://$scratch/empty-archive bookworm main" >"$apt/etc/apt/sources.list"
before="$(cd "$apt" && find etc var -type f -exec md5sum {} + | sort)"
checks=$((checks + 1))
if (in_root "$apt" fetch_source vornel-absent "$scratch/src") 2>"$scratch/fetch.err"; then
    echo "FAIL a missing source was reported as fetched"
    failed=$((failed + 1))
elif ! grep -q "^Could not fetch the Debian source package vornel-absent\.$" "$scratch/fetch.err" \
    || [ "$(ls -A "$scratch/src")" != .apt ] \
    || [ "$(cd "$apt" && find etc var -type f -exec md5sum {} + | sort)" != "$before" ]; then
    echo "FAIL a failed fetch: the message, what it left in $scratch/src, or apt's own setup:"
    cat "$scratch/fetch.err"
    ls -A "$scratch/src"
    failed=$((failed + 1))
else
    echo "ok   a source that cannot be had"
fi

echo "$((checks - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
