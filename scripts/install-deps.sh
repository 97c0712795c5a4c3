#!/usr/bin/env bash
# Installs the Debian packages Brimsel builds, runs and tests with.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config zlib1g-dev ffmpeg libavformat-dev libavutil-dev libavcodec-dev
          googletest libgtest-dev qt6-base-dev qt6-translations-l10n fonts-noto-cjk xvfb xauth dbus-daemon
          desktop-file-utils appstream dpkg-dev file fakeroot librsvg2-bin parallel)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
