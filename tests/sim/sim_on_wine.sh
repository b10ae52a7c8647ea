#!/usr/bin/env bash
# kelbridge-sim.exe serving a COM port under Wine, the Linux kelbridge-cli at the other end of a
# virtual null-modem pair: two pseudo-terminals joined by socat, one of them behind COMn of the
# test run's Wine prefix (a dosdevices link). One simulator in RTU and one in ASCII. 8 data bits
# without parity on both: a pseudo-terminal takes no other setting from Wine (SetCommState fails).
#
# usage: sim_on_wine.sh <wine> <kelbridge-sim.exe> <linux kelbridge-cli>
set -euo pipefail
wine=$1 sim=$2 cli=$3
: "${WINEPREFIX:?the test needs the Wine prefix of the test run in WINEPREFIX}"
dosdevices=$WINEPREFIX/dosdevices
[[ -d $dosdevices ]] || { echo "sim_on_wine: $dosdevices does not exist" >&2; exit 1; }
command -v socat >/dev/null || { echo "sim_on_wine: socat is not installed" >&2; exit 1; }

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

fail() { echo "sim_on_wine: $*" >&2; exit 1; }

# Waits up to 10 s for a file to exist and not be empty.
await() {
    for _ in $(seq 200); do
        [[ -s $1 ]] && return 0
        sleep 0.05
    done
    return 1
}

# Checks a result: the output of a step against what it must be.
expect() {
    local what=$1 got=$2 want=$3
    [[ $got == "$want" ]] || fail "$what: got '$got', expected '$want'"
    echo "ok  $what"
}

# Like expect, for output that holds every one of the given pieces.
expect_in() {
    local what=$1 got=$2
    shift 2
    for piece in "$@"; do
        [[ $got == *"$piece"* ]] || fail "$what: got '$got', which lacks '$piece'"
    done
    echo "ok  $what"
}

# Starts the Windows simulator in framing $1 on COM port $2, behind a null-modem pair whose
# Linux end is $work/$1.
serve() {
    local mode=$1 port=$2
    socat "pty,raw,echo=0,link=$work/$mode-win" "pty,raw,echo=0,link=$work/$mode" &
    pids+=($!)
    for _ in $(seq 200); do
        [[ -e $work/$mode-win && -e $work/$mode ]] && break
        sleep 0.05
    done
    [[ -e $work/$mode-win && -e $work/$mode ]] || fail "socat made no pseudo-terminals"
    ln -sfn "$(readlink -f "$work/$mode-win")" "$dosdevices/com$port"
    links+=("$dosdevices/com$port")
    "$wine" "$sim" --device "COM$port" --mode "$mode" --parity none --data-bits 8 \
        --station 1:KX-AI12 --station 2:KX-DIO32 --status 2:5 \
        >"$work/$mode.out" 2>"$work/$mode.err" &
    pids+=($!)
}

# Runs the Linux command line on the line of framing $1; prints its standard output, and its
# exit code and error output on a last line "exit N: ...".
cli() {
    local mode=$1
    shift
    local out rc=0
    out=$("$cli" --device "$work/$mode" --mode "$mode" --parity none --data-bits 8 "$@" \
        2>"$work/cli.err") || rc=$?
    [[ -n $out ]] && echo "$out"
    echo "exit $rc: $(tr '\n' ' ' <"$work/cli.err")"
}

declare -A ports=([rtu]=42 [ascii]=43)
for mode in rtu ascii; do
    serve "$mode" "${ports[$mode]}"
done
for mode in rtu ascii; do
    # The simulator names the port it serves once it serves it.
    await "$work/$mode.out" || fail "$mode: the simulator printed nothing: $(cat "$work/$mode.err")"
    expect "$mode: the port served" "$(head -n1 "$work/$mode.out" | tr -d '\r')" "\\\\.\\COM${ports[$mode]}"

    expect "$mode: identity of station 1" "$(cli "$mode" --station 1 read-words D4094 2)" \
        $'200 259\nexit 0: '
    expect "$mode: status of station 2" "$(cli "$mode" --station 2 read-words D1296 1)" \
        $'5\nexit 0: '
    expect "$mode: words written" "$(cli "$mode" --station 1 write-words D1000 3 2 1)" 'exit 0: '
    expect "$mode: and read back" "$(cli "$mode" --station 1 read-words D1000 3)" \
        $'3 2 1\nexit 0: '
    expect "$mode: outputs written" "$(cli "$mode" --station 2 write-bits Y0 1 0 1)" 'exit 0: '
    expect "$mode: and read back" "$(cli "$mode" --station 2 read-bits Y0 4)" $'1 0 1 0\nexit 0: '
    expect_in "$mode: an exception reply" "$(cli "$mode" --station 1 --attempts 1 read-words D0 1)" \
        'exit 1: kelbridge-cli: 2 device exception' 'illegal data address'
    expect_in "$mode: a station that is not there" \
        "$(cli "$mode" --station 9 --attempts 1 --timeout-ms 200 read-words D4094 1)" \
        'exit 1: ' 'MB_ERR_NO_REPLY'
done
