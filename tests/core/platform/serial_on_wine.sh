#!/usr/bin/env bash
# Runs test_serial_win.exe under Wine against the simulator of the Linux build: one simulator in
# RTU and one in ASCII, each on its own pseudo-terminal, reached from Windows as COM40 and COM41
# of the test run's Wine prefix (a dosdevices link per port). High numbers, so the ports Wine maps
# to the machine's own serial devices are never touched.
#
# usage: serial_on_wine.sh <linux kelbridge-sim> <wine> <test .exe> [gtest arguments]
set -euo pipefail
sim=$1 wine=$2 exe=$3
shift 3
: "${WINEPREFIX:?the Windows serial test needs the Wine prefix of the test run in WINEPREFIX}"
dosdevices=$WINEPREFIX/dosdevices
[[ -d $dosdevices ]] || { echo "serial_on_wine: $dosdevices does not exist" >&2; exit 1; }

work=$(mktemp -d)
pids=()
links=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -f "${links[@]}"
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a simulator in framing $1 and links COM port $2 to its pseudo-terminal.
serve() {
    local mode=$1 port=$2 out=$work/$1
    "$sim" --mode "$mode" --station 1:KX-AI12 --station 2:KX-DIO32 \
        --station 3:KX-AI12 --silent 3 --station 4:KX-AI12 --exception 4:2 \
        --station 5:KX-AI12 --split 5:4:20 >"$out" &
    pids+=($!)
    # The first line is the device path, printed once the simulator serves.
    for _ in $(seq 100); do
        [[ -s $out ]] && break
        kill -0 "${pids[-1]}" 2>/dev/null || { echo "serial_on_wine: the simulator ended" >&2; exit 1; }
        sleep 0.05
    done
    local device
    device=$(head -n1 "$out")
    [[ $device == /dev/* ]] || { echo "serial_on_wine: no device from the simulator" >&2; exit 1; }
    ln -sfn "$device" "$dosdevices/com$port"
    links+=("$dosdevices/com$port")
}

serve rtu 40
serve ascii 41
KEL_SIM_RTU_PORT=40 KEL_SIM_ASCII_PORT=41 "$wine" "$exe" "$@"
