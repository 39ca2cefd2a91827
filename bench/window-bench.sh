#!/usr/bin/env bash
# Runs the window benchmark (scaledown_windowbench) on a virtual display with a real window
# manager (Xvfb + openbox), as the window is drawn for a user, and prints its figures.
#
#   bench/window-bench.sh [BINARY ...] [-- BENCHMARK ARGUMENTS]
#
# With several binaries (two builds, say) they run in turn, each once per round, ROUNDS rounds
# (default 5), so that a slow spell of the machine falls on all of them; then the median of each
# one's "beyond_percent" per benchmark. A measurement, not a test: nothing here passes or fails.
set -euo pipefail

binaries=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do binaries+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ ${#binaries[@]} -gt 0 ] || binaries=(build/bench/scaledown_windowbench)
rounds=${ROUNDS:-5}

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data"
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done

for ((round = 1; round <= rounds; round++)); do
    for ((b = 0; b < ${#binaries[@]}; b++)); do
        "${binaries[b]}" --benchmark_format=csv "$@" 2>/dev/null |
            awk -v b="$b" -F, '/^"BenchTest/ { print b "," $0 }' >>"$work/results.csv"
    done
done

# name,iterations,real_time,cpu_time,time_unit,bytes,items,label,error_occurred,error_message,beyond_percent,beyond_s,runs_s
awk -F, '{ key = $1 "," $2; gsub(/"/, "", key); n[key]++; v[key, n[key]] = $(NF - 2) } END {
    for (key in n) {
        m = n[key]; for (i = 1; i <= m; i++) a[i] = v[key, i]
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        median = m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
        split(key, parts, ",")
        line = sprintf("binary %s  %-32s beyond_percent median %.2f of %d:", parts[1], parts[2], median, m)
        for (i = 1; i <= m; i++) line = line sprintf(" %.2f", v[key, i])
        print line
    }
}' "$work/results.csv" | sort
