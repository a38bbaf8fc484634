#!/usr/bin/env bash
# Installs every Debian package Folivant needs to build, run and test.
# Idempotent: quiet and quick when everything is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # conversion engine: MuPDF 1.21 and the libraries its static archive links
  libmupdf-dev mupdf-tools libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev
  libharfbuzz-dev libjpeg-dev libfreetype-dev zlib1g-dev
  # page-image codecs
  libspng-dev libturbojpeg0-dev libdeflate-dev libisal-dev
  # platform layer
  qt6-base-dev qt6-translations-l10n fonts-noto-cjk xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev xvfb xdotool imagemagick poppler-utils strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
