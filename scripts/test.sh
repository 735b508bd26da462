#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) and runs the
# whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQCRING_WERROR=ON >/dev/null
cmake --build "$root/build"
cd "$root/build"
ctest --output-on-failure --timeout 600 "$@"
