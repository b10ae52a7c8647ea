# Sourced by the scripts that run a program on a virtual X display of their own.
#   xvfb_start DIR   starts Xvfb on the first free display number, which the server itself writes
#                    to DIR/display; exports DISPLAY and sets display_pid (the caller stops it).
#                    Fails when the server has not told its number within 5 s.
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
