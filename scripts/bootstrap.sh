#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing
# when they are all present. Only Debian's own package archive is used.
set -euo pipefail

BUILD_PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libidn2-dev libsodium-dev libcurl4-openssl-dev libpng-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev libxtst-dev libicu-dev
  libwayland-dev libxkbcommon-dev
)
TEST_PACKAGES=(
  xvfb xauth xdotool x11-utils x11-xkb-utils xkb-data nodejs clang libclang-rt-14-dev python3
  minisign openssl desktop-file-utils xdg-utils passwd
  openbox xfwm4 fluxbox icewm dbus-daemon xsettingsd
  lintian devscripts python3-debian man-db
  sway mutter xwayland x11-xserver-utils grim pipewire wireplumber gstreamer1.0-pipewire gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)

want=("${BUILD_PACKAGES[@]}")
if [ "${1:-}" = "--test" ]; then
  want+=("${TEST_PACKAGES[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "bootstrap: installing ${missing[*]}" >&2
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
