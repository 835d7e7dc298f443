#!/usr/bin/env bash
# wine_installer.sh SANDBOX INSTALLER ZIP
# The NSIS installer under Wine, silent, in a private prefix inside a sandbox with no serial
# port at all: installed for the current user and for all users, each with the files of the
# zip, a Start-menu shortcut that starts the program in the install folder, and an entry under
# "Apps" (the uninstall key of HKCU or HKLM); then each uninstaller leaves nothing behind.
# Exits 77 (skipped) where the sandbox cannot be made or Wine is missing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [[ "${1:-}" != --inside ]]; then
    sandbox=$1
    command -v wine >/dev/null || { echo "skipped: Wine is not installed"; exit 77; }
    shift
    exec bash "$sandbox" -- bash "${BASH_SOURCE[0]}" --inside "$@"
fi
installer=$(realpath "$2") zip=$(realpath "$3")
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    exit 1
}
# shellcheck source=tests/wine/wine-sandbox.sh
source "$here/wine-sandbox.sh"
trap 'wine_stop; rm -rf -- "$work"' EXIT

wine_prefix
(cd "$work" && cmake -E tar xf "$zip")
packaged=$(dirname "$(find "$work" -maxdepth 2 -name tarvelin-wifi.exe | head -n 1)")
(cd "$packaged" && find . -type f | sort) >"$work/zip-files"

drive=$WINEPREFIX/drive_c
user=$(id -un)
key='Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvelinWifi'

# link_has LINK TEXT: one of the shortcut's strings is TEXT (case aside).
link_has() {
    strings -el "$1" | TEXT=$2 awk 'BEGIN { t = tolower(ENVIRON["TEXT"]) }
        tolower($0) == t || tolower(substr($0, 2)) == t { found = 1 } END { exit !found }'
}

# check MODE DIR SHORTCUT-FOLDER REGISTRY-FILE WINDOWS-DIR
check_installed() {
    local mode=$1 dir=$2 menu=$3 registry=$4 windows_dir=$5
    [[ -d $dir ]] || fail "$mode: nothing in $dir"
    (cd "$dir" && find . -type f ! -name Uninstall.exe | sort) | diff -u "$work/zip-files" - >&2 ||
        fail "$mode: the installed files differ from the zip's (- zip, + installed)"
    [[ -f $dir/Uninstall.exe ]] || fail "$mode: no uninstaller"
    local link="$menu/Tarvelin Wi-Fi setup.lnk"
    [[ -f $link ]] || fail "$mode: no shortcut in $menu"
    # The link's strings (UTF-16, each after its length, which strings may take for a first
    # character): the working folder, and the program as target and icon.
    link_has "$link" "$windows_dir" ||
        fail "$mode: the shortcut does not start in $windows_dir: $(strings -el "$link" | tr '\n' '|')"
    link_has "$link" "$windows_dir\\tarvelin-wifi.exe" || fail "$mode: the shortcut's target"
    grep -qiF "[$key]" "$registry" || fail "$mode: no uninstall entry in ${registry##*/}"
}

# check_removed MODE DIR SHORTCUT-FOLDER REGISTRY-FILE
check_removed() {
    local mode=$1 dir=$2 menu=$3 registry=$4
    [[ ! -e $dir ]] || fail "$mode: the uninstaller left $(find "$dir" | head -n 5 | tr '\n' ' ')"
    [[ ! -e "$menu/Tarvelin Wi-Fi setup.lnk" ]] || fail "$mode: the shortcut is left"
    ! grep -qiF "[$key]" "$registry" || fail "$mode: the uninstall entry is left"
}

# Each step ends with the wine server, which writes the registry files read here.
wine_guard 0
# For the current user: no administrator rights needed, under AppData\Local\Programs.
wine "$installer" /S /CurrentUser
wineserver -w
user_dir="$drive/users/$user/AppData/Local/Programs/Tarvelin Wi-Fi"
user_menu="$drive/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
check_installed "per user" "$user_dir" "$user_menu" "$WINEPREFIX/user.reg" \
    "C:\\users\\$user\\AppData\\Local\\Programs\\Tarvelin Wi-Fi"

# For all users: Program Files, the menu of all users, HKLM.
wine "$installer" /S /AllUsers
wineserver -w
machine_dir="$drive/Program Files/Tarvelin Wi-Fi"
machine_menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
check_installed "per machine" "$machine_dir" "$machine_menu" "$WINEPREFIX/system.reg" \
    "C:\\Program Files\\Tarvelin Wi-Fi"

# Each uninstaller removes its own installation and leaves the other one alone.
wine "$user_dir/Uninstall.exe" /S
wineserver -w
check_removed "per user" "$user_dir" "$user_menu" "$WINEPREFIX/user.reg"
[[ -f $machine_dir/tarvelin-wifi.exe ]] || fail "removing the per-user copy removed the other"
wine "$machine_dir/Uninstall.exe" /S
wineserver -w
check_removed "per machine" "$machine_dir" "$machine_menu" "$WINEPREFIX/system.reg"
echo "wine_installer: ok"
