# shellcheck shell=bash
# Sourced by the scripts that run the Windows build under Wine, inside a sandbox of
# scripts/emulated-ports.sh. The sourcing script defines fail().
#
# Wine's mount manager turns serial device nodes into COM ports (/dev/ttyS0… first, then
# ttyUSB0…, ttyACM0…, each family counted up from 0 until a number is missing, numbered COM1,
# COM2… in that order: ttyUSB9 is COM10, ttyUSB11 COM12; links dosdevices/comN in the prefix,
# and \Device\SerialN = COMN+1 in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, whose values Wine lists
# in the order of their names, so QSerialPortInfo gives COM1, COM2, COM11, COM12, COM3…), and
# HKLM\Software\Wine\Ports can map more. Outside the sandbox the host's console /dev/ttyS0
# would become COM1, so nothing here starts Wine before wine_guard has checked that the only
# serial nodes in sight are the sandbox's emulated devices.

export WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: the prefix would ask to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# wine_guard DEVICES: refuses (fail) unless /dev shows no serial node but the DEVICES emulated
# terminals ttyUSB0… of this sandbox, the prefix maps no port by hand, and no COM link of an
# earlier run is left in it.
wine_guard() {
    local devices=$1 node number
    [[ -n ${WINEPREFIX:-} ]] || fail "WINEPREFIX is not set"
    [[ -n ${TARVELIN_DEVICE_LOGS:-} ]] || fail "not inside the sandbox of emulated ports"
    for node in /dev/*; do
        case ${node#/dev/} in
            ttyUSB[0-9]*)
                number=${node#/dev/ttyUSB}
                [[ $number =~ ^(0|[1-9][0-9]*)$ ]] || fail "unexpected serial device $node"
                ((number < devices)) || fail "unexpected serial device $node"
                ;;
            ttyS* | ttyACM* | ttyAMA* | ttyXRUSB* | rfcomm* | ttyGS* | ttyHS* | ttymxc* | ttyO* | ttyTHS*)
                fail "a host serial device is visible: $node"
                ;;
        esac
    done
    local count
    count=$(find /dev -maxdepth 1 -name 'ttyUSB*' | wc -l)
    ((count == devices)) || fail "expected $devices emulated ports, found $count"
    # Wine makes the key empty; a value in it ("COM1"="/dev/ttyS0") would map a port by hand.
    if [[ -f $WINEPREFIX/system.reg ]] && awk 'tolower($0) ~ /^\[software\\\\wine\\\\ports\]/ { inside = 1; next }
            /^\[/ { inside = 0 } inside && /^"/ { found = 1 } END { exit !found }' "$WINEPREFIX/system.reg"; then
        fail "the prefix maps serial ports by hand (HKLM\\Software\\Wine\\Ports)"
    fi
    rm -f -- "$WINEPREFIX"/dosdevices/com[0-9]*
}

# wine_start: a wine server for the prefix that stays up for the whole run (the mount manager
# maps the ports when it starts), then checks that every COM link leads to an emulated port,
# COMN to ttyUSB<N-1>.
wine_start() {
    # The server opens the ports itself; a device that hangs up sends it SIGHUP, on which it
    # dumps its objects to stderr: its output is kept out of the test's.
    wineserver -p >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /f >/dev/null 2>&1 || fail "Wine does not start"
    local link target number
    for link in "$WINEPREFIX"/dosdevices/com[0-9]*; do
        [[ -e $link || -L $link ]] || continue
        target=$(readlink "$link")
        number=${link##*/com}
        [[ $target == "/dev/ttyUSB$((number - 1))" ]] || fail "${link##*/} leads to $target"
    done
}

# wine_stop: ends every Wine process of the prefix and removes the COM links.
wine_stop() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -f -- "$WINEPREFIX"/dosdevices/com[0-9]*
}

# wine_dpi DPI: the screen scaling Windows programs see (96 = 100 %, 144 = 150 %).
wine_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
        fail "cannot set the DPI"
}

# wine_prefix: a new prefix, made where no port is visible, with Liberation Serif standing
# in for Times New Roman (the window's labels ask for it; Wine has none of its own), and
# DejaVu Sans for the dialog fonts of Windows, which Wine lacks as well (Liberation Sans loses
# the thin "I" of small texts).
wine_prefix() {
    wine_guard 0
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    [[ -f $WINEPREFIX/system.reg ]] || fail "wineboot made no prefix"
    local font
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Times New Roman' /d 'Liberation Serif' /f \
        >/dev/null 2>&1 || fail "cannot set the font replacement"
    for font in 'Segoe UI' 'Tahoma' 'MS Shell Dlg' 'MS Shell Dlg 2' 'Microsoft Sans Serif'; do
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'DejaVu Sans' /f >/dev/null 2>&1 ||
            fail "cannot set the font replacement"
    done
    # Smoothed fonts, as Windows draws them by default.
    wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothing /d 2 /f >/dev/null 2>&1 &&
        wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 1 /f >/dev/null 2>&1 ||
        fail "cannot turn font smoothing on"
    wine_stop
}

# wine_keys TITLE KEY...: activates the window (Wine takes keys only through a window manager)
# and types the keys.
wine_keys() {
    local id
    id=$(window "$1")
    [[ -n $id ]] || fail "no window \"$1\""
    shift
    xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
    xdotool key --delay 40 "$@"
}
