#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and `make run` need.
# Idempotent: only missing packages are fetched, and the package lists are refreshed once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache clang lld libclang-rt-14-dev
  libboost1.81-dev libcurl4-openssl-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libbrotli-dev libssl-dev libsodium-dev libspdlog-dev libfmt-dev libcsv-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libayatana-appindicator3-dev libkeybinder-3.0-dev libnotify-dev libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libomp-dev
  xvfb xauth xdotool dbus dbus-x11 gnome-keyring libsecret-tools at-spi2-core
  chromium fonts-dejavu-core curl ca-certificates python3
)

# Node.js: the machine's own build (which carries npm) is used when present; Debian's otherwise.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
