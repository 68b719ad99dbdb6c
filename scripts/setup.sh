#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    cmake g++ ninja-build pkg-config ccache
    # dpkg-dev unpacks SoundTouch's source package, which the build links in; the host test
    # pitch-shifts with the system's SoundTouch beside the plug-in's own
    dpkg-dev juce-modules-source libsoundtouch-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils imagemagick
    # the test of the unprivileged pass makes a canary commit and watches its processes
    git procps
    # JUCE's Linux GUI, audio and font dependencies
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libgl-dev
    libpng-dev libjpeg-dev zlib1g-dev
    fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    [[ "$p" == \#* ]] && continue
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
