#!/usr/bin/env bash
# Checks the Prometheus files shipped in data/monitoring with promtool:
#   check_monitoring.sh PROMTOOL MONITORING_DIR METRICS_FILE
# the alert rules are valid and pass their unit tests, the scrape example is a valid
# configuration whose rule file is found, METRICS_FILE (a box's /metrics answer) passes
# promtool's lint, and every qcring metric the rules read is one the box serves.
set -euo pipefail
promtool=$1
dir=$2
metrics=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

check "promtool check rules qcring-alerts.yml" "$promtool" check rules "$dir/qcring-alerts.yml"
check "promtool test rules qcring-alerts.test.yml" \
    bash -c 'cd "$1" && "$2" test rules qcring-alerts.test.yml' _ "$dir" "$promtool"

# The scrape example as it would sit in /etc/prometheus: its rule file beside it, its token
# file where it says (here in the temporary folder).
mkdir "$work/etc"
cp "$dir/prometheus-scrape.yml" "$dir/qcring-alerts.yml" "$work/etc/"
echo "sample-token" >"$work/etc/qcring-metrics-token"
sed -i "s#/etc/prometheus/qcring-metrics-token#$work/etc/qcring-metrics-token#" "$work/etc/prometheus-scrape.yml"
check "promtool check config prometheus-scrape.yml" "$promtool" check config "$work/etc/prometheus-scrape.yml"
check "the scrape job is named qcring, as the rules expect" \
    grep -Eq "^ *- job_name: qcring\s*$" "$dir/prometheus-scrape.yml"

check "promtool check metrics $(basename "$metrics")" bash -c '"$1" check metrics <"$2"' _ "$promtool" "$metrics"

# A misspelt name in a rule would never fire: each must be served.
missing=()
for name in $(grep -o 'qcring_[a-z_]*' "$dir/qcring-alerts.yml" | sort -u); do
    grep -Eq "^${name}(\{| )" "$metrics" || missing+=("$name")
done
check "every metric the rules read is served" test ${#missing[@]} -eq 0
[ ${#missing[@]} -eq 0 ] || echo "    not in $(basename "$metrics"): ${missing[*]}"

echo "$failures failed"
[ "$failures" -eq 0 ]
