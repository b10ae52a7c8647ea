#!/usr/bin/env bash
# The Windows desktop program as a user meets it, under Wine on a virtual X display with Wine's
# own (windows) platform: the zip unpacked into a folder with a Chinese name, as a user in China
# might put it.
#   1. A first start for a fresh user follows the system's user interface language: in English
#      (LANG=en_US.UTF-8) the login dialog is English, in Chinese (LANG=zh_CN.UTF-8) Chinese (the
#      language files and the toolkit's catalogues are found beside the program in that folder);
#      a second start ends at once, leaving the first.
#   2. kelbridge.exe --demo: logged in by typing the password, the demo project opens, Start
#      Monitoring All is chosen in the Station menu with the keyboard, and the simulated modules
#      answer (the traffic log fills with their replies).
#   3. The first station's Trend tab, opened by a click on its tab: the plot must show the
#      station's channels in their own colours, which the monitor page has nowhere, and must grow
#      from one redraw to a later one as the passes come in.
# Screenshots go to OUT_DIR (login-en.png, login-zh.png, demo-menu.png, demo-monitoring.png, demo-trend.png).
#
# usage: desktop_on_wine.sh ZIP OUT_DIR     (WINEPREFIX: a prefix that scripts/test-windows made;
#                                            KEL_WIN_BUILD_DIR: the build the zip came from)
set -euo pipefail
zip=$(realpath "$1")
build=${KEL_WIN_BUILD_DIR:?the Windows build folder}
: "${WINEPREFIX:?a Wine prefix}"
mkdir -p "$2"
out=$(cd "$2" && pwd)
rm -f "$out"/*.png
# Wine reads the file names of the Unix side in the locale's character set.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
password=$(sed -n 's/^KEL_DEFAULT_PASSWORD:STRING=//p' "$build/CMakeCache.txt")

work=$(mktemp -d)
display_pid=
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "desktop_on_wine: $*" >&2
    import -display "$DISPLAY" -window root "$out/failure.png" 2>/dev/null || true
    echo "desktop_on_wine: the screen at the failure is in $out/failure.png" >&2
    exit 1
}

# Wine draws a window on the display of the desktop process its server already runs: one left by
# the tests (started without a display) would take the program's windows off ours. Its server
# ends first, and the program starts one afresh from here.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

# The two user interface languages, which Wine takes from LANG per process.
# shellcheck source=../../scripts/lib/locales.sh
source "$(dirname "$0")/../../scripts/lib/locales.sh"
locales_make "$build/locales"

# A display of our own.
# shellcheck source=../../scripts/lib/xvfb.sh
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
xvfb_start "$work" || fail "Xvfb did not start"
# A window manager gives the windows their frames and the keyboard focus, as on a desktop.
openbox >/dev/null 2>&1 &

folder="$work/测试 凯桥工具"
mkdir -p "$folder"
(cd "$folder" && unzip -q "$zip")
app_dir=$(ls -d "$folder"/kelbridge-*-win64)
program="$app_dir/kelbridge.exe"

# A fresh user: no settings yet. The traffic log of the demo run is read afresh.
wine reg delete 'HKCU\Software\Halvex\Kelbridge' /f >/dev/null 2>&1 || true
traffic_log="$WINEPREFIX/drive_c/modbusdll.log"
rm -f "$traffic_log"

# --- 1. the first start's language -------------------------------------------------------------
(cd "$work" && LC_ALL= LANG=en_US.UTF-8 wine "$program" >"$out/login-en-run.log" 2>&1 &)
login=$(wait_window 'Login' 60) || fail "no login dialog with an English title within 60 s"
sleep 1
import -display "$DISPLAY" -window root "$out/login-en.png"
echo "desktop_on_wine: English system, login dialog \"$(xdotool getwindowname "$login")\""
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
# A fresh user again: the first start stored its choice.
wine reg delete 'HKCU\Software\Halvex\Kelbridge' /f >/dev/null 2>&1 || true

(cd "$work" && LC_ALL= LANG=zh_CN.UTF-8 wine "$program" >"$out/login-run.log" 2>&1 &)
login=$(wait_window '登录' 60) || fail "no login dialog with a Chinese title within 60 s"
sleep 1
import -display "$DISPLAY" -window root "$out/login-zh.png"
echo "desktop_on_wine: login dialog \"$(xdotool getwindowname "$login")\" from $app_dir"
# A second start finds the first through the single-instance channel, knocks and ends with 0.
second=0
(cd "$work" && timeout 60 wine "$program" >"$out/second-run.log" 2>&1) || second=$?
[[ $second -eq 0 ]] || fail "a second start ended with $second instead of 0"
sleep 1
[[ $(xdotool search --onlyvisible --name '登录' | wc -l) -eq 1 ]] ||
    fail "a second start showed a login dialog of its own"
echo "desktop_on_wine: a second start knocked and ended"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

# --- 2. the demo: log in, monitor -------------------------------------------------------------
(cd "$work" && wine "$program" --demo >"$out/demo-run.log" 2>&1 &)
login=$(wait_window '登录' 60) || fail "the demo start showed no login dialog within 60 s"
sleep 1
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
xdotool type --delay 50 "$password"
xdotool key Return
main=$(wait_window 'Demo' 60) || fail "no main window with the demo project within 60 s"
echo "desktop_on_wine: main window \"$(xdotool getwindowname "$main")\""
sleep 2
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
# The Station menu from the keyboard, as on Windows: Alt puts the menu bar in keyboard mode on its
# first menu, Right goes to the second (Station), Down opens it on its first item; Start
# Monitoring All is its tenth item (every item is enabled here but Stop Recording, the last).
xdotool key --delay 300 alt Right Down
sleep 0.5
xdotool key --delay 150 Down Down Down Down Down Down Down Down Down
sleep 0.5
import -display "$DISPLAY" -window root "$out/demo-menu.png"
xdotool key Return
# The first station's monitor page: its row in the station tree (the second below the station),
# clicked where the window's layout puts it.
sleep 1
xdotool mousemove --window "$main" 76 118 click 1
# The simulated modules must answer: the traffic log (UTF-16 on Windows) holds their replies.
replies() { iconv -f UTF-16LE -t UTF-8 "$traffic_log" 2>/dev/null | grep -c Received || true; }
for _ in $(seq 75); do
    [[ $(replies) -ge 8 ]] && break
    sleep 0.2
done
[[ $(replies) -ge 8 ]] || fail "monitoring: $(replies) replies in the traffic log within 15 s"
sleep 3
import -display "$DISPLAY" -window root "$out/demo-monitoring.png"
echo "desktop_on_wine: monitoring, $(replies) replies so far; screenshots in $out"

# --- 3. the Trend tab --------------------------------------------------------------------------
# Its tab is the second of the monitor side, right of the monitor page's, clicked where the
# window's layout puts it.
xdotool mousemove --window "$main" 313 86 click 1
# The plot draws the first four channels (the default choice) in colours of its own: not one pixel
# of them is on the monitor page, so they are on screen only when the Trend tab is.
colours=('#1f77b4' '#d62728' '#2ca02c' '#ff7f0e')
# Prints how many pixels of PNG $1 have exactly the colour $2.
pixels() {
    convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" \
        -format '%[fx:round(mean*w*h)]' info:
}
for colour in "${colours[@]}"; do
    [[ $(pixels "$out/demo-monitoring.png" "$colour") -eq 0 ]] ||
        fail "the monitor page has pixels of $colour: the Trend tab cannot be told by its colours"
done
# Two screenshots three redraws apart: the lines grow to the right as the passes come in (the
# plot fills a 10-minute span from the left, about a pixel a second).
sleep 2
import -display "$DISPLAY" -window root "$work/trend-before.png"
sleep 3
import -display "$DISPLAY" -window root "$out/demo-trend.png"
before=0
after=0
for colour in "${colours[@]}"; do
    n=$(pixels "$out/demo-trend.png" "$colour")
    # At least the channel's swatch in the legend (14 by 3 pixels) and a stretch of its line.
    [[ $n -ge 50 ]] || fail "the Trend tab is not shown: $n pixels of the channel colour $colour"
    after=$((after + n))
    before=$((before + $(pixels "$work/trend-before.png" "$colour")))
done
[[ $after -gt $before ]] ||
    fail "the trend plot did not grow in 3 s ($before pixels of its lines before, $after after)"
echo "desktop_on_wine: the Trend tab plots, $before then $after pixels of its lines"
