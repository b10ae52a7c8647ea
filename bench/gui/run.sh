#!/usr/bin/env bash
# Medians of several fresh runs: start-up to a visible login dialog, and resident memory after
# login with a 31-station project open. Uses the display in DISPLAY (an Xvfb will do), else the
# offscreen platform.
#   bench/gui/run.sh <build folder> [runs]
set -euo pipefail
build=${1:?build folder}
runs=${2:-7}
bench="$build/bench/gui/bench_gui"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
[[ -n "${DISPLAY:-}" ]] || export QT_QPA_PLATFORM=offscreen
platform=${QT_QPA_PLATFORM:-xcb}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

project=$("$bench" make-project "$work/Bench" 31)
"$bench" startup >/dev/null # warm the file cache once
inproc=()
wall=()
rss=()
for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    ms=$("$bench" startup | awk '/startup_ms/ {print $2}')
    t1=$(date +%s%N)
    inproc+=("$ms")
    wall+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", (b - a) / 1e6}')")
    rss+=("$("$bench" memory "$project" | awk '/rss_kib/ {print $2}')")
done
echo "platform: $platform, runs: $runs"
echo "start-up to visible login dialog, from main(): median $(printf '%s\n' "${inproc[@]}" | median) ms  (runs: ${inproc[*]})"
echo "whole process (exec to exit at the visible dialog): median $(printf '%s\n' "${wall[@]}" | median) ms"
echo "resident memory after login, 31 stations open: median $(printf '%s\n' "${rss[@]}" | median) KiB  (runs: ${rss[*]})"
