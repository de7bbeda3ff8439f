#!/usr/bin/env bash
# Installs the Debian packages Lanternfold needs (only those missing), then configures and builds it in build/.
# Idempotent; runs as root or through sudo. Usage: scripts/setup.sh [--no-build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # what the engine uses at run time: media decoding, software GL under Xvfb, a basic font set
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gl libgl1-mesa-dri
  fonts-dejavu-core
  libssl-dev openssl libzip-dev zip unzip libcurl4-openssl-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev nodejs
  gcc-mingw-w64-x86-64 osslsigncode
  xvfb xauth x11-apps x11-utils imagemagick dbus-x11 at-spi2-core
  # the engine's sandbox for web content
  bubblewrap xdg-dbus-proxy
  # the desktop around the window: tray menu export, notifications; and what the window tests drive it with
  # (a small window manager, input events, a private session bus)
  libdbusmenu-glib-dev libnotify-dev openbox xdotool dbus
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: need root or sudo to install packages" >&2; exit 1; }
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" != "--no-build" ]; then
  cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build" -j"$(nproc)"
fi
