#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vellumtide
# needs. Installs only what is missing, so running it again is cheap.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # libraries
  libfmt-dev nlohmann-json3-dev libexpat1-dev libssl-dev openssl
  libcurl4-openssl-dev libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  # tests and tools
  libgtest-dev libgmock-dev libbenchmark-dev python3 nodejs npm
  clang-19 libclang-rt-19-dev
  xvfb xauth webkit2gtk-driver chromium
  dbus dbus-x11 gnome-keyring libsecret-tools
  libplist-dev libplist-utils libimobiledevice-dev
  # the Windows build and its tests
  g++-mingw-w64-x86-64-posix wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The image may ship its own Node.js and npm; keep those rather than Debian's.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
