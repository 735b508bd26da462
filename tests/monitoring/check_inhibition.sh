#!/usr/bin/env bash
# Debian's Alertmanager with the shipped alertmanager.yml, on a free loopback port:
#   check_inhibition.sh ALERTMANAGER AMTOOL CONFIG
# the configuration is valid; while a box's QcringBoxDown fires, its other qcring alerts are
# held back (suppressed, still there, not resolved); another box's are not, nor is the
# BoxDown alert itself.
set -euo pipefail
alertmanager=$1
amtool=$2
config=$3

work=$(mktemp -d)
server=
cleanup() {
    # Alertmanager writes its state as it stops: let it finish before its folder goes.
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {
    local what=$1
    shift
    if "$@" >"$work/out" 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    fi
}

check "amtool check-config $(basename "$config")" "$amtool" check-config "$config"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
url=http://127.0.0.1:$port
"$alertmanager" --config.file="$config" --storage.path="$work/data" --web.listen-address="127.0.0.1:$port" \
    --cluster.listen-address= >"$work/alertmanager.log" 2>&1 &
server=$!
for _ in $(seq 1 300); do
    "$amtool" --alertmanager.url="$url" config show >/dev/null 2>&1 && break
    sleep 0.1
done

fire() { "$amtool" --alertmanager.url="$url" alert add "$@" job=qcring; }
fire alertname=QcringBoxDown severity=critical instance=east:19780
fire alertname=QcringAudioOutputMissing severity=critical instance=east:19780
fire alertname=QcringHealthProblem severity=warning instance=east:19780 item=disk
fire alertname=QcringAudioOutputMissing severity=critical instance=west:19780

# Each alert as "name instance state", once the inhibitor has seen them all.
states() {
    curl -fsS "$url/api/v2/alerts" | python3 -c '
import json, sys
for a in json.load(sys.stdin):
    print(a["labels"]["alertname"], a["labels"]["instance"], a["status"]["state"])' | sort
}
expected='QcringAudioOutputMissing east:19780 suppressed
QcringAudioOutputMissing west:19780 active
QcringBoxDown east:19780 active
QcringHealthProblem east:19780 suppressed'
for _ in $(seq 1 100); do
    [ "$(states)" = "$expected" ] && break
    sleep 0.1
done
check "a dead box's other alerts are held back, not resolved; another box's are sent" \
    bash -c '[ "$1" = "$2" ] || { printf "%s\n---\n%s\n" "$1" "$2"; false; }' _ "$(states)" "$expected"

echo "$failures failed"
[ "$failures" -eq 0 ]
