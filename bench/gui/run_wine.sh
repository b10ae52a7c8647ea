#!/usr/bin/env bash
# The desktop program on Windows (under Wine, with Wine's own windows platform) against the same
# on Linux (xcb), both on one virtual X display of their own: medians of several fresh runs of
# start-up to a visible login dialog (from main(), and the whole process from exec to exit) and of
# resident memory after login with a 31-station project open.
#   bench/gui/run_wine.sh <Linux build folder> <Windows build folder> [runs]
# The Windows build needs bench_gui: KEL_WIN_BENCH=ON scripts/build-windows builds it.
set -euo pipefail
linux=$(cd "${1:?Linux build folder}" && pwd)
windows=$(cd "${2:?Windows build folder}" && pwd)
runs=${3:-7}
export WINEPREFIX=${WINEPREFIX:-$windows/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
# The toolkit's DLLs (and through them its plugins) from the toolkit's own folder.
export WINEPATH="Z:$("$(dirname "$0")/../../scripts/build-qt-windows" --print)/bin"
work=$(mktemp -d)
display_pid=
cleanup() {
    [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
xvfb_start "$work" || { echo "run_wine.sh: Xvfb did not start" >&2; exit 1; }
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
now_ns() { date +%s%N; }

# One system: $1 label, then the command that runs bench_gui.
measure() {
    local label=$1
    shift
    local project inproc=() wall=() rss=() t0 t1
    project=$("$@" make-project "$work/Bench-$label" 31 | tr -d '\r')
    "$@" startup >/dev/null # the file cache (and Wine's server) warmed once
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        inproc+=("$("$@" startup | tr -d '\r' | awk '/startup_ms/ {print $2}')")
        t1=$(now_ns)
        wall+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f", (b - a) / 1e6}')")
        rss+=("$("$@" memory "$project" | tr -d '\r' | awk '/rss_kib/ {print $2}')")
    done
    echo "$label: start-up to visible login dialog from main(): median $(printf '%s\n' "${inproc[@]}" | median) ms (runs: ${inproc[*]})"
    echo "$label: whole process, exec to exit at the visible dialog: median $(printf '%s\n' "${wall[@]}" | median) ms (runs: ${wall[*]})"
    echo "$label: resident memory after login, 31 stations open: median $(printf '%s\n' "${rss[@]}" | median) KiB (runs: ${rss[*]})"
}

echo "runs: $runs, one Xvfb display"
measure linux "$linux/bench/gui/bench_gui"
wineserver -p 60 # one Wine server for all the Windows runs, as a logged-in desktop has
measure windows wine "$windows/bench/gui/bench_gui.exe"
wineserver -k || true
