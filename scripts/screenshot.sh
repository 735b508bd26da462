#!/usr/bin/env bash
# Takes the pictures of the user manual under Xvfb, with a tray host, from a copy of the
# staged program folder: the main window and the editor, settings, music-list, records and
# calendar windows, and the calendar import's preview.
# Usage: scripts/screenshot.sh [output folder]   (default: data/manual/images)
# QCRING_BUILD_DIR names the build folder to use (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/data/manual/images}")
"$root/scripts/deps.sh"
build=$(realpath -m "${QCRING_BUILD_DIR:-$root/build}")
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target stage manual_shots -j2 >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$build/qcring/." "$work/"
# No network in the pictures: the weather page and the clock are not fetched.
printf '[sysini]\r\n天气网址=http://127.0.0.1:1/\r\n是否校时=0\r\n' | iconv -f UTF-8 -t GBK > "$work/Set.ini"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp &
sleep 1
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 --height 24 &
sleep 1
DISPLAY=$display XDG_RUNTIME_DIR=$work "$build/bin/manual_shots" "$work" "$out" 2>/dev/null
