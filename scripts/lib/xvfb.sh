# Sourced by the scripts that run a program on a virtual X display of their own.
#   xvfb_start DIR   starts Xvfb on the first free display number, which the server itself writes
#                    to DIR/display; exports DISPLAY and sets display_pid (the caller stops it).
#                    Fails when the server has not told its number within 5 s.
#   wait_window PATTERN SECONDS   waits for a visible window whose title matches PATTERN; prints
#                    its id, or fails when none came within SECONDS.
xvfb_start() {
    local dir=$1
    Xvfb -displayfd 3 -screen 0 1400x950x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
    display_pid=$!
    for _ in $(seq 50); do
        [[ -s $dir/display ]] && break
        sleep 0.1
    done
    [[ -s $dir/display ]] || return 1
    DISPLAY=:$(cat "$dir/display")
    export DISPLAY
}

wait_window() {
    local pattern=$1 seconds=$2 id
    for _ in $(seq $((seconds * 5))); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n1 || true)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}
