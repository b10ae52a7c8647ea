#!/usr/bin/env bash
# The desktop program's event loop while Start Monitor All runs on 31 simulated stations: once
# with the line healthy, once with every second station silent (it holds every reply for the whole
# time-out). Prints the lateness of a 10 ms timer and the wait of a posted key press (median,
# 99th percentile, maximum). Uses the display in DISPLAY (an Xvfb will do), else offscreen.
#   bench/gui/latency.sh <build folder> [seconds]
set -euo pipefail
build=${1:?build folder}
seconds=${2:-60}
bench="$build/bench/gui/bench_gui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen
echo "platform: ${QT_QPA_PLATFORM:-xcb}"
for line in healthy silent; do
    export XDG_CONFIG_HOME="$work/$line/config" XDG_STATE_HOME="$work/$line/state"
    project=$("$bench" make-project "$work/$line/Bench" 31 9)
    "$bench" latency "$project" "$seconds" "$line"
done
