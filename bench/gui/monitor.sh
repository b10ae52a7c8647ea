#!/usr/bin/env bash
# The program's load while Start Monitor All runs on 31 simulated stations: once with the monitor
# grid on screen ("plain"), once with the Trend tab and the traffic pane ("panes"). Prints CPU use
# after the first minute and resident memory after one minute and at the end. Uses the display in
# DISPLAY (an Xvfb will do), else the offscreen platform.
#   bench/gui/monitor.sh <build folder> [plain seconds] [panes seconds]
set -euo pipefail
build=${1:?build folder}
plain=${2:-180}
panes=${3:-600}
bench="$build/bench/gui/bench_gui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen
echo "platform: ${QT_QPA_PLATFORM:-xcb}"
for mode in ${MODES:-plain panes}; do
    seconds=$plain
    [[ $mode == plain ]] || seconds=$panes
    export XDG_CONFIG_HOME="$work/$mode/config" XDG_STATE_HOME="$work/$mode/state"
    project=$("$bench" make-project "$work/$mode/Bench" 31 9)
    "$bench" monitor "$project" "$seconds" "$mode"
done
