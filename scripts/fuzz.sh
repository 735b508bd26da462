#!/usr/bin/env bash
# Fuzzes the remote-control message handler and the upload chunk handler with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer. Usage: scripts/fuzz.sh [runs] (default 3000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3000000}
"$root/scripts/deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DQCRING_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" --target fuzz_remote
corpus="$root/build-fuzz/corpus"
mkdir -p "$corpus"
# Seeds: command messages (first byte even) and upload chunks (first byte odd).
for m in 1 2.5 17 "40+3" "50:3" "51:ok" "&H13" 99999 "天气预报" "上课" "../x"; do printf '\x00%s' "$m" > "$corpus/msg-$(echo -n "$m" | md5sum | cut -c1-8)"; done
for c in star end data; do printf '\x01%s' "$c" > "$corpus/chunk-$c"; done
# Qt, mpv and espeak-ng keep some allocations for the life of the process: not our leaks.
cat > "$root/build-fuzz/lsan.supp" <<'SUPP'
leak:libQt6
leak:libmpv
leak:libfontconfig
leak:libglib
leak:libdbus
SUPP
export LSAN_OPTIONS="suppressions=$root/build-fuzz/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$root/build-fuzz"
./bin/fuzz_remote -runs="$runs" -max_len=256 -timeout=10 -print_final_stats=1 "$corpus"
