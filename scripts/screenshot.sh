#!/usr/bin/env bash
# Takes a screenshot of the main window under Xvfb, with a tray host, from a copy of the
# staged program folder. Usage: scripts/screenshot.sh [out.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshot.png}")
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target qcring stage grab_screen >/dev/null

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$root/build/qcring/." "$work/"
printf '[sysini]\r\n天气网址=http://127.0.0.1:1/\r\n是否校时=0\r\n' | iconv -f UTF-8 -t GBK > "$work/Set.ini"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp &
sleep 1
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 120 --height 24 &
sleep 1
DISPLAY=$display XDG_RUNTIME_DIR=$work "$work/qcring" 2>/dev/null &
sleep 5
DISPLAY=$display "$root/build/bin/grab_screen" "$out"
echo "screenshot: $out"
