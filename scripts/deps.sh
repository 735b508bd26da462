#!/usr/bin/env bash
# Installs every Debian package that building, running and testing qcring needs.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite
  libmpv-dev libespeak-ng-dev libgumbo-dev libical-dev libsodium-dev libboost-dev libssl-dev
  libsystemd-dev
  # run (Qt's own dialogs and buttons in Chinese)
  espeak-ng fonts-wqy-microhei qt6-translations-l10n
  # tests and staging (sample sounds, pseudo-terminals, screenshots, a stepped clock)
  xvfb xauth trayer socat sox lame faketime
  # the web console's browser tests
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps.sh: installing ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
