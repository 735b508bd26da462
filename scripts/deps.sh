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
  # a sound server of the tests' own, with a null sink that can be stopped and started
  pulseaudio pulseaudio-utils
  # the web console's browser tests
  chromium chromium-driver python3-selenium
  # promtool, which checks the Prometheus alert rules and scrape example in data/monitoring;
  # Alertmanager and amtool, which check the example's inhibit rule
  prometheus prometheus-alertmanager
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
# The tests start their own Prometheus tools; the servers that these packages' installation
# enables and starts on a systemd machine are of no use here, so they are switched off again.
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  for server in prometheus prometheus-alertmanager; do
    if [[ " ${missing[*]} " == *" $server "* ]]; then
      $SUDO systemctl disable --now "$server.service" >/dev/null 2>&1 || true
    fi
  done
fi
