#!/usr/bin/env bash
# Installs what is missing, builds the Release program folder and starts qcring from it.
# Without a display it runs offscreen: a headless bell box (schedule, audio, network).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQCRING_BUILD_TESTS=OFF -DQCRING_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-release"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$root/build-release/qcring/qcring"
