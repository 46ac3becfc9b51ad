#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libcairo2-dev libfreetype-dev libfontconfig1-dev libpng-dev libsdl2-dev libicu-dev
    libx11-dev libxext-dev libsqlite3-dev libssl-dev
    fonts-liberation2 fonts-dejavu fonts-urw-base35
    xvfb x11-utils xdotool x11-apps imagemagick openbox
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
    python3 python3-olefile libgsf-bin libwmf-bin
    libclang-rt-14-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
    gstreamer1.0-plugins-good gstreamer1.0-tools
    libcups2-dev cups-ipp-utils avahi-daemon dbus-daemon poppler-utils ghostscript xclip
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
