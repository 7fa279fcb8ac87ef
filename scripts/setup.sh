#!/usr/bin/env bash
# Installs the Debian packages that building and running Vellumtide need, and with
# --tests also those of its tests, and the Node.js that the front end's tools run on
# (scripts/node.sh). Installs only what is missing, so running it again is cheap.
#
#   bash scripts/setup.sh           build and run (scripts/start.sh)
#   bash scripts/setup.sh --tests   the same, and the test tools (scripts/test.sh)
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  # the authorities that fetching Node.js and the front end's packages over HTTPS trusts
  ca-certificates
  # libraries
  libfmt-dev nlohmann-json3-dev libexpat1-dev libssl-dev openssl
  libcurl4-openssl-dev libicu-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  # what reaches the phone over USB on Linux
  usbmuxd
  # the simulated phone and the account stand-in (scripts/start.sh --simulated-phone), and
  # the session bus of the window that uses them
  python3 dbus
)
if [ "${1:-}" = --tests ]; then
  packages+=(
    # unit tests, benchmarks and the second property-list reader they compare with
    libgtest-dev libgmock-dev libbenchmark-dev
    libplist-dev libplist-utils libimobiledevice-dev
    # the fuzzing compiler
    clang-19 libclang-rt-19-dev
    # the window on a private display, WebDriver and the browser of the page's tests
    xvfb xauth webkit2gtk-driver chromium
    # xwininfo, xprop and xmessage, with which the single-instance test watches the windows
    x11-utils
    # the window benchmark's input and screen probe (XTest and XDamage)
    libxtst-dev libxdamage-dev
    # a keyring in a private D-Bus session
    dbus dbus-x11 gnome-keyring libsecret-tools
    # the Windows build and its tests
    g++-mingw-w64-x86-64-posix wine64
  )
elif [ $# -gt 0 ]; then
  echo "usage: bash scripts/setup.sh [--tests]" >&2
  exit 2
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Where the machine has no Node.js that meets the front end's engines, the pinned one is
# fetched once the packages are in, with Debian's npm where the machine has no npm.
node=$(dirname "$0")/node.sh
fetch_node=false
bash "$node" --chosen >/dev/null || fetch_node=true
if $fetch_node && ! command -v npm >/dev/null; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $fetch_node; then bash "$node" --fetch; fi
