#!/usr/bin/env bash
# Fuzzes with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer: the remote-control
# message handler and the upload chunk handler (fuzz_remote), the .ics calendar import
# (fuzz_calendar) and the web console's request handling (fuzz_web).
# Usage: scripts/fuzz.sh [runs] [target...] (default 3000000 runs, every target)
# FUZZ_JOBS=N splits each target's runs over N processes sharing its corpus (logs: fuzz-*.log).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3000000}
jobs=${FUZZ_JOBS:-1}
shift || true
if [ $# -gt 0 ]; then targets=("$@"); else targets=(fuzz_remote fuzz_calendar fuzz_web); fi
"$root/scripts/deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DQCRING_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$root/build-fuzz" --target "${targets[@]}"
corpus="$root/build-fuzz/corpus"
ics="$root/build-fuzz/corpus-calendar"
mkdir -p "$ics"
# Seeds: the first byte picks the box's zone.
printf '\x00BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20261001\r\nDTEND;VALUE=DATE:20261009\r\nSUMMARY:国庆节\r\nDESCRIPTION:公众假期\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' > "$ics/allday"
printf '\x00BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Asia/Shanghai:20260926T090000\r\nDTEND;TZID=Asia/Shanghai:20260926T180000\r\nSUMMARY:补10月8日（星期四）\r\nDESCRIPTION:补班\r\nBEGIN:VALARM\r\nTRIGGER:-PT15H\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' > "$ics/makeup"
printf '\x01BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20270101\r\nDTEND:20270101\r\nSUMMARY:元\r\n 旦\r\nDURATION:P2D\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' > "$ics/folded"
printf '\x02BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:China Standard Time\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0800\r\nTZOFFSETTO:+0800\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=China Standard Time:20200101T000000\r\nDTEND;TZID=China Standard Time:20200102T000000\r\nX-MICROSOFT-CDO-ALLDAYEVENT:TRUE\r\nRRULE:FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=1\r\nEXDATE;TZID=China Standard Time:20270101T000000\r\nRDATE;VALUE=DATE:20270105\r\nSUMMARY:元旦放假\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:a\r\nRECURRENCE-ID;TZID=China Standard Time:20280101T000000\r\nSTATUS:CANCELLED\r\nDTSTART:20271231T160000Z\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' > "$ics/recurring"
printf '\x00BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20270101T000000Z\r\nRRULE:FREQ=WEEKLY;COUNT=1000000000;BYDAY=SA,SU;BYSETPOS=-1\r\nSUMMARY:Makeup workday\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nSUMMARY:t\r\nEND:VTODO\r\nEND:VCALENDAR\r\n' > "$ics/endless"
mkdir -p "$corpus"
# Seeds: command messages (first byte even) and upload chunks (first byte odd).
for m in 1 2.5 17 "40+3" "50:3" "51:ok" "&H13" 99999 "天气预报" "上课" "../x" "60:防空警报" "60:演练:防空警报:疏散广播" "60:../x" 61; do printf '\x00%s' "$m" > "$corpus/msg-$(echo -n "$m" | md5sum | cut -c1-8)"; done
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
web="$root/build-fuzz/corpus-web"
mkdir -p "$web"
# Seeds: the first byte odd = with a session.
printf '\x01GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n' > "$web/status"
printf '\x01PUT /api/timetable HTTP/1.1\r\nHost: localhost\r\nContent-Length: 63\r\n\r\n[{"time":"8:00","action":"上课","days":[1,0,0,0,0,0,0]}]' > "$web/timetable"
printf '\x01PUT /api/calendar HTTP/1.1\r\nHost: localhost\r\nContent-Length: 58\r\n\r\n[{"date":"2026-10-01","arrangement":"放假","note":"x"}]' > "$web/calendar"
printf '\x01POST /api/volume HTTP/1.1\r\nOrigin: http://localhost\r\nHost: localhost\r\nContent-Length: 13\r\n\r\n{"volume":10}' > "$web/volume"
printf '\x01POST /api/emergency HTTP/1.1\r\nOrigin: http://localhost\r\nHost: localhost\r\nContent-Length: 64\r\n\r\n{"mode":"drill","sound":"防空警报","message":"疏散广播"}' > "$web/emergency"
printf '\x00GET /api/log?lines=5 HTTP/1.1\r\nHost: localhost\r\n\r\nGET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' > "$web/pipelined"
# libFuzzer purges the allocator every second once its memory passes half this limit; with
# ASan's caches a long fuzz_web run passes 1 GB and then runs ten times slower.
common=(-rss_limit_mb=4096 -timeout=10 -print_final_stats=1)
parallel=()
if [ "$jobs" -gt 1 ]; then
  parallel=(-jobs="$jobs" -workers="$jobs")
  runs=$((runs / jobs))
fi
for target in "${targets[@]}"; do
  case "$target" in
    fuzz_remote) ./bin/fuzz_remote "${parallel[@]}" -runs="$runs" -max_len=256 "${common[@]}" "$corpus" ;;
    fuzz_web) ./bin/fuzz_web "${parallel[@]}" -runs="$runs" -max_len=4096 "${common[@]}" "$web" ;;
    # libical reports each parse error on stderr: closed for the target (libFuzzer keeps its own).
    fuzz_calendar) ./bin/fuzz_calendar "${parallel[@]}" -runs="$runs" -max_len=4096 -close_fd_mask=2 "${common[@]}" "$ics" ;;
  esac
done
