#!/usr/bin/env bash
# A long run under faults: the desktop program monitors 31 simulated stations while kelbridge-sim
# drops 1 % of the replies, damages the checksum of 1 %, and silences one station for a minute
# every five minutes. Prints the passes, the failures by kind as the program counted them against
# what the simulator injected (they must agree), resident memory at 1, 10 and 30 minutes and at
# the end, CPU, and how soon every silenced station was read again. Uses the display in DISPLAY
# (an Xvfb will do), else the offscreen platform.
#   bench/gui/soak.sh <build folder> [minutes] [DROP:CORRUPT] [EVERY:FOR]
set -euo pipefail
build=${1:?build folder}
minutes=${2:-30}
noise=${3:-1:1}
silences=${4:-300:60}
bench="$build/bench/gui/bench_gui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen
echo "platform: ${QT_QPA_PLATFORM:-xcb}, $minutes minutes"
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
project=$("$bench" make-project "$work/Soak" 31 9)
"$bench" soak "$project" $((minutes * 60)) "$work/tally.txt" "$noise" "$silences"
