#!/usr/bin/env bash
# Installs every Debian package that building, running and testing qcring needs.
# Idempotent: quiet and quick when everything is already present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev qt6-serialport-dev libqt6sql6-sqlite
  libmpv-dev libespeak-ng-dev libgumbo-dev libical-dev libsodium-dev libboost-dev libssl-dev
  libsystemd-dev libarchive-dev
  # contact inputs from a fire panel: Modbus TCP I/O modules, GPIO lines (the 1.6 API)
  libmodbus-dev libgpiod-dev
  # the speech's word table is built from npm packages (fetched below; npm itself is
  # Debian's unless the machine has one already)
  python3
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
command -v npm >/dev/null || missing+=(npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The word-level pinyin dictionary the speech reads (src/model/PinyinReader.h), pinned: the
# build turns these two tarballs into its table. To update, raise the versions here and run
# tests/model/tst_pinyinreader. Both are MIT/ISC licensed.
npm_dir=${QCRING_NPM_DIR:-/usr/local/share/qcring-deps/npm}
# package@version:tarball:sha256 (the versions are also named in src/CMakeLists.txt)
npm_packages=(
  "@pinyin-pro/data@1.3.1:pinyin-pro-data-1.3.1.tgz:f9c8d16bcb6882fb94ae60d65068b154d952533a43948e62c4ac0ae0e6bbd36a"
  "pinyin-pro@3.29.5:pinyin-pro-3.29.5.tgz:00e9d2961bb0ba2d247ba5090c242ecbf3793473c9f66f0c69af7248dd4616b4"
)
fetch_npm() {
  local pinned file sum rest
  for p in "${npm_packages[@]}"; do
    pinned=${p%%:*} rest=${p#*:} file=${rest%%:*} sum=${rest##*:}
    if [ ! -s "$npm_dir/$file" ]; then
      $SUDO mkdir -p "$npm_dir"
      (cd "$npm_dir" && $SUDO npm pack --silent "$pinned" >/dev/null)
    fi
    if ! echo "$sum  $npm_dir/$file" | sha256sum --check --status; then
      echo "deps.sh: $npm_dir/$file is not the pinned $pinned" >&2
      exit 1
    fi
  done
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then
  fetch_npm
  exit 0
fi

echo "deps.sh: installing ${missing[*]}" >&2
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
fetch_npm
