#!/usr/bin/env bash
# The Windows installer as users meet it, in a fresh Wine prefix of its own on a virtual X display:
#   1. Its own language: started (not silent) with a Chinese user interface language its first
#      page is Chinese, with an English one English.
#   2. A silent install for the current user (/S): the program's files in
#      %LOCALAPPDATA%\Programs\Kelbridge, the Start-menu shortcut, the Uninstall entry and the
#      project files' type under HKCU. Installed again over itself it puts back a program file
#      that was damaged and keeps the user's settings. Its silent uninstaller removes the files,
#      the shortcut, the type and the entry, and leaves the settings and a language file of the
#      user's own.
#   3. A silent install for all users (/S /ALLUSERS): Program Files, HKLM, the common Start menu.
#      A project in a folder whose name has spaces and Chinese characters, started with
#      `wine start /unix` through the type's association as a double-click would: the program
#      comes up, is logged in, and its window's title shows that project. Its silent uninstaller
#      then leaves no program file, no association and no Uninstall entry.
# (Wine 8 does not merge HKCU\Software\Classes into HKCR, so the association is started from the
# all-users install; the per-user one is checked in the registry.) Screenshots go to OUT_DIR
# (setup-zh.png, setup-en.png, association-login.png, association-project.png).
#
# usage: installer_on_wine.sh SETUP.EXE OUT_DIR   (KEL_WIN_BUILD_DIR: the build it came from)
set -euo pipefail
setup=$(realpath "$1")
build=${KEL_WIN_BUILD_DIR:?the Windows build folder}
mkdir -p "$2"
out=$(cd "$2" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
rm -f "$out"/setup-*.png "$out"/association-*.png
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=$build/wineprefix-setup
export WINEARCH=win64
# Wine reads the file names of the Unix side in the locale's character set.
export LC_ALL=C.UTF-8
password=$(sed -n 's/^KEL_DEFAULT_PASSWORD:STRING=//p' "$build/CMakeCache.txt")
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kelbridge'

work=$(mktemp -d)
display_pid=
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [[ -n $display_pid ]] && kill "$display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "installer_on_wine: $*" >&2
    [[ -n ${DISPLAY:-} ]] && import -display "$DISPLAY" -window root "$out/failure-setup.png" 2>/dev/null
    exit 1
}
step() { echo "installer_on_wine: $*"; }

# shellcheck source=../../scripts/lib/locales.sh
source "$top/scripts/lib/locales.sh"
locales_make "$build/locales"
# shellcheck source=../../scripts/lib/xvfb.sh
source "$top/scripts/lib/xvfb.sh"
xvfb_start "$work" || fail "Xvfb did not start"
openbox >/dev/null 2>&1 &

# --- a fresh prefix ----------------------------------------------------------------------------
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
wineserver -w
for face in "MS Shell Dlg" "MS Shell Dlg 2"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "$face" \
        /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
drive_c=$WINEPREFIX/drive_c
user_dir=$(ls -d "$drive_c"/users/*/AppData/Local | grep -v /Public/ | head -n1)
user_dir=${user_dir%/AppData/Local}

# Windows path -> Unix path in the prefix (C: only).
unix_path() { local p=${1#C:\\}; echo "$drive_c/${p//\\//}"; }
# The value of a registry entry ($1 key, $2 value name or "" for the default), or nothing.
reg_value() {
    local out
    if [[ -z $2 ]]; then
        out=$(wine reg query "$1" /ve 2>/dev/null | tr -d '\r') || return 0
    else
        out=$(wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r') || return 0
    fi
    sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p' <<<"$out" | head -n1
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
# The uninstaller copies itself away and returns at once: waits up to 60 s for the folder $1 to
# lose its uninstaller.
wait_uninstalled() {
    for _ in $(seq 300); do
        [[ -e $1/uninstall.exe ]] || return 0
        sleep 0.2
    done
    return 1
}
stop_programs() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

# --- 1. the installer's language ---------------------------------------------------------------
# NSIS's captions: "<name> 安装" in Chinese, "<name> Setup" in English.
for case in "zh_CN.UTF-8 zh Kelbridge 安装" "en_US.UTF-8 en Kelbridge Setup"; do
    read -r lang short caption <<<"$case"
    (cd "$work" && LC_ALL= LANG=$lang wine "$setup" >/dev/null 2>&1 &)
    window=$(wait_window "^$caption\$" 60) ||
        fail "LANG=$lang: no installer window titled \"$caption\" within 60 s"
    sleep 1
    import -display "$DISPLAY" -window root "$out/setup-$short.png"
    step "LANG=$lang: the installer's window is \"$(xdotool getwindowname "$window")\""
    stop_programs
done

# The files every install holds, relative to its folder.
expected=(kelbridge.exe kelbridge-cli.exe kelbridge-sim.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
          Qt6Network.dll qt.conf platforms/qwindows.dll styles/qwindowsvistastyle.dll
          Languages/DefLang.xml Languages/English.xml translations/qtbase_zh_CN.qm
          licences/LGPL-3.txt README.txt uninstall.exe)
# Checks an install: $1 root key (HKCU or HKLM), $2 its folder as Windows names it, $3 the Unix
# path of the Start menu's programs folder.
check_install() {
    local root=$1 dir=$2 menu=$3 udir file value
    udir=$(unix_path "$dir")
    for file in "${expected[@]}"; do
        [[ -f $udir/$file ]] || fail "$root install: $dir has no $file"
    done
    [[ -f $menu/Kelbridge.lnk ]] || fail "$root install: no Start-menu shortcut in $menu"
    # The shortcut leads to the program (its target is in the .lnk as a path).
    grep -qa "kelbridge.exe" "$menu/Kelbridge.lnk" || fail "$root install: the shortcut names no kelbridge.exe"
    [[ $(reg_value "$root\\$uninstall_key" DisplayName) == Kelbridge ]] ||
        fail "$root install: no DisplayName in the Uninstall entry"
    [[ $(reg_value "$root\\$uninstall_key" DisplayVersion) == "$version" ]] ||
        fail "$root install: DisplayVersion is not $version"
    [[ $(reg_value "$root\\$uninstall_key" Publisher) == Halvex ]] || fail "$root install: no Publisher"
    [[ $(reg_value "$root\\$uninstall_key" DisplayIcon) == "$dir\\kelbridge.exe,0" ]] ||
        fail "$root install: DisplayIcon is not the program's"
    [[ $(reg_value "$root\\$uninstall_key" UninstallString) == "\"$dir\\uninstall.exe\"" ]] ||
        fail "$root install: UninstallString is \"$(reg_value "$root\\$uninstall_key" UninstallString)\""
    value=$(reg_value "$root\\$uninstall_key" EstimatedSize)
    [[ $((value)) -gt 10000 ]] || fail "$root install: EstimatedSize is $value (KiB)"
    [[ $(reg_value "$root\\Software\\Classes\\.kelproj" "") == Kelbridge.Project ]] ||
        fail "$root install: .kelproj is not Kelbridge.Project"
    [[ $(reg_value "$root\\Software\\Classes\\Kelbridge.Project\\DefaultIcon" "") == "$dir\\kelbridge.exe,0" ]] ||
        fail "$root install: the project type has no DefaultIcon"
    [[ $(reg_value "$root\\Software\\Classes\\Kelbridge.Project\\shell\\open\\command" "") == "\"$dir\\kelbridge.exe\" \"%1\"" ]] ||
        fail "$root install: the project type's open command is wrong"
    step "$root install: files, shortcut and keys in place ($dir)"
}
# Checks that an install is gone: the same arguments.
check_removed() {
    local root=$1 dir=$2 menu=$3 udir file
    udir=$(unix_path "$dir")
    wait_uninstalled "$udir" || fail "$root uninstall: the uninstaller is still there after 60 s"
    for file in "${expected[@]}"; do
        [[ ! -e $udir/$file ]] || fail "$root uninstall: $file is left"
    done
    [[ ! -e $menu/Kelbridge.lnk ]] || fail "$root uninstall: the shortcut is left"
    ! has_key "$root\\$uninstall_key" || fail "$root uninstall: the Uninstall entry is left"
    ! has_key "$root\\Software\\Classes\\Kelbridge.Project" || fail "$root uninstall: the project type is left"
    ! has_key "$root\\Software\\Classes\\.kelproj" || fail "$root uninstall: the .kelproj extension is left"
    step "$root uninstall: files, shortcut and keys gone"
}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# --- 2. for the current user ------------------------------------------------------------------
user_programs="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
user_install=$(wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')\\Programs\\Kelbridge
wine "$setup" /S || fail "the per-user silent install ended with $?"
check_install HKCU "$user_install" "$user_programs"
# Again over itself: a damaged program file is replaced, the settings stay.
udir=$(unix_path "$user_install")
echo damaged >"$udir/Languages/English.xml"
echo '<mine/>' >"$udir/Languages/Mine.xml"
wine reg add 'HKCU\Software\Halvex\Kelbridge' /v InstallerCheck /d kept /f >/dev/null
wine "$setup" /S || fail "the second per-user silent install ended with $?"
cmp -s "$udir/Languages/English.xml" "$top/resources/lang/English.xml" ||
    fail "installing again did not replace a damaged English.xml"
check_install HKCU "$user_install" "$user_programs"
[[ $(reg_value 'HKCU\Software\Halvex\Kelbridge' InstallerCheck) == kept ]] ||
    fail "installing again lost the user's settings"
wine "$udir/uninstall.exe" /S || fail "the per-user silent uninstall ended with $?"
check_removed HKCU "$user_install" "$user_programs"
[[ $(reg_value 'HKCU\Software\Halvex\Kelbridge' InstallerCheck) == kept ]] ||
    fail "uninstalling removed the user's settings"
[[ -f $udir/Languages/Mine.xml ]] || fail "uninstalling removed a language file of the user's own"
wine reg delete 'HKCU\Software\Halvex\Kelbridge' /f >/dev/null 2>&1

# --- 3. for all users, and a project opened through its type ----------------------------------
all_programs="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
all_install='C:\Program Files\Kelbridge'
wine "$setup" /S /ALLUSERS || fail "the all-users silent install ended with $?"
check_install HKLM "$all_install" "$all_programs"
[[ $(reg_value 'HKCR\.kelproj' "") == Kelbridge.Project ]] ||
    fail "the all-users install's extension is not seen in HKCR"

project_dir="$work/我的 工程 Plant"
project_name="Line 测试 7"
mkdir -p "$project_dir/config"
cat >"$project_dir/$project_name.kelproj" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<QorProj>
    <Project>
        <Version>1.0</Version>
        <Name>$project_name</Name>
        <Descs>Opened through its file type</Descs>
    </Project>
    <Serial>
        <Port>1</Port>
        <BaudRate>19200</BaudRate>
        <Parity>0</Parity>
        <StopBit>1</StopBit>
        <Mode>0</Mode>
        <ByteSize>8</ByteSize>
    </Serial>
    <Station>
    </Station>
</QorProj>
EOF
stop_programs
(cd "$work" && LC_ALL= LANG=en_US.UTF-8 wine start /unix "$project_dir/$project_name.kelproj" \
    >"$out/association-run.log" 2>&1)
login=$(wait_window 'Login' 60) || fail "no login dialog within 60 s of starting the project file"
sleep 1
import -display "$DISPLAY" -window root "$out/association-login.png"
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
xdotool type --delay 50 "$password"
xdotool key Return
main=$(wait_window "$project_name.kelproj" 60) ||
    fail "no main window with $project_name.kelproj in its title within 60 s of the login"
sleep 2
import -display "$DISPLAY" -window root "$out/association-project.png"
step "through the association: \"$(xdotool getwindowname "$main")\""
stop_programs

wine "$(unix_path "$all_install")/uninstall.exe" /S || fail "the all-users silent uninstall ended with $?"
check_removed HKLM "$all_install" "$all_programs"
! has_key 'HKCR\Kelbridge.Project' || fail "the association is still seen in HKCR"
[[ -f "$project_dir/$project_name.kelproj" ]] || fail "uninstalling removed the user's project"
[[ ! -e $(unix_path "$all_install") ]] || fail "the all-users folder is left: $(ls -A "$(unix_path "$all_install")")"
step "passed"
