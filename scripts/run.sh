#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#   run.sh                  with the device plugged in: the tool probes every serial port
#   run.sh --demo           without hardware: an emulated device on a pseudo-terminal, in a
#                           private mount namespace where it is the only serial port (needs root)
#   run.sh --station        the production station's window, on the machine's serial ports
#   run.sh --station-demo   the station's window against four emulated devices in that
#                           namespace: two sound ones, one that keeps only part of what it is
#                           sent (it fails verification) and a silent one (needs root)
# Arguments after these go to the program.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELIN_BUILD_DIR=${TARVELIN_BUILD_DIR:-$root/build}

demo=0 target=tarvelin-wifi
case "${1:-}" in
    --demo) demo=1 ;;
    --station) target=tarvelin-wifi-station ;;
    --station-demo) demo=1 target=tarvelin-wifi-station ;;
esac
[[ "${1:-}" == --demo || "${1:-}" == --station || "${1:-}" == --station-demo ]] && shift
devices=(--device "")
[[ $target == tarvelin-wifi-station ]] && devices=(--device "--mac DEMO0001" --device "--mac DEMO0002"
    --device "--mac DEMO0003 --store-limit 4" --device "--mode silent")

deps=()
[[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && deps=(--test) # for the virtual X server
bash "$root/scripts/install-deps.sh" "${deps[@]}"
bash "$root/scripts/build.sh" "$target" device_emulator

program=("$TARVELIN_BUILD_DIR/$target" "$@")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display: the tool runs on a virtual X server (xvfb-run); stop it with Ctrl+C." >&2
    program=(xvfb-run -a "${program[@]}")
fi

# The window loads its images from File_ui/ relative to the working directory.
cd "$TARVELIN_BUILD_DIR"
if [[ $demo -eq 1 ]]; then
    sandbox=(bash "$root/scripts/emulated-ports.sh" "${devices[@]}" -- "${program[@]}")
    [[ $(id -u) -eq 0 ]] || sandbox=(sudo --preserve-env=DISPLAY,XAUTHORITY,TARVELIN_BUILD_DIR "${sandbox[@]}")
    exec "${sandbox[@]}"
fi
exec "${program[@]}"
