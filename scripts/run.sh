#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool.
#   run.sh          with the device plugged in: the tool probes every serial port
#   run.sh --demo   without hardware: an emulated device on a pseudo-terminal, in a private
#                   mount namespace where it is the only serial port (needs root)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELIN_BUILD_DIR=${TARVELIN_BUILD_DIR:-$root/build}

demo=0
if [[ "${1:-}" == "--demo" ]]; then
    demo=1
    shift
fi

deps=()
[[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && deps=(--test) # for the virtual X server
bash "$root/scripts/install-deps.sh" "${deps[@]}"
bash "$root/scripts/build.sh" tarvelin-wifi device_emulator

program=("$TARVELIN_BUILD_DIR/tarvelin-wifi" "$@")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display: the tool runs on a virtual X server (xvfb-run); stop it with Ctrl+C." >&2
    program=(xvfb-run -a "${program[@]}")
fi

# The window loads its images from File_ui/ relative to the working directory.
cd "$TARVELIN_BUILD_DIR"
if [[ $demo -eq 1 ]]; then
    sandbox=(bash "$root/scripts/emulated-ports.sh" --device "" -- "${program[@]}")
    [[ $(id -u) -eq 0 ]] || sandbox=(sudo --preserve-env=DISPLAY,XAUTHORITY,TARVELIN_BUILD_DIR "${sandbox[@]}")
    exec "${sandbox[@]}"
fi
exec "${program[@]}"
