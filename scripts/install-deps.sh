#!/usr/bin/env bash
# Installs what building, running and testing Vistrel needs, from Debian packages. Idempotent: does
# nothing when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config
      qt6-base-dev qt6-qpa-plugins fonts-dejavu-core libgl-dev libasound2-dev
      libavformat-dev libavcodec-dev libavdevice-dev libavutil-dev libswscale-dev libswresample-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      ffmpeg clang libclang-rt-dev clang-format xvfb xauth
      fonts-noto-cjk libc-bin dpkg-dev desktop-file-utils appstream imagemagick xdotool)
missing=()
for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
