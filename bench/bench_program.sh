#!/usr/bin/env bash
# bench_program.sh [RUNS]: the whole program against the emulated device on the only serial
# port, on a virtual X server, in the sandbox of emulated-ports.sh (needs root). Prints the
# time from start to the first result box and of one read by the receive button, each beside
# its floor (the fixed 0.1 s waits it must contain), and the program's peak memory beside that
# of a bare Qt window. Figures only: nothing is asserted.
#
# The start-up floor is 4 waits, not the 5 that the requests' sequence suggests: the link's
# constructor probes the device and keeps its port open. The first read's scan then cannot
# open that port a second time (serial ports are opened exclusively, here and on Windows), so
# it skips the port without a line and without a probe, and the settings request goes through
# the handle still open. The device sees 4 frames: probe, settings, probe, MAC ID.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}

if [[ "${1:-}" != --inside ]]; then
    exec bash "$root/scripts/emulated-ports.sh" --emulator "$build/emulator/device_emulator" --device "" \
        -- bash "${BASH_SOURCE[0]}" --inside "${1:-5}"
fi
runs=$2
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf -- "$work"' EXIT
fail() {
    echo "bench_program: $*" >&2
    exit 1
}
# shellcheck source=tests/e2e/x11-driver.sh
source "$root/tests/e2e/x11-driver.sh"
start_xvfb "$work"
cd "$build"

now() { date +%s.%N; }
wait_window() { until [[ -n "$(window "$1")" ]]; do sleep 0.005; done; }
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.0f", (b - a) * 1000}'; }

device_log=$TARVELIN_DEVICE_LOGS/device0.log
frames() { grep -c '^RX ' "$device_log" || true; }
start_ms=() read_ms=() start_frames=() peak=0
for _ in $(seq "$runs"); do
    before=$(frames)
    t0=$(now)
    ./tarvelin-wifi >/dev/null &
    pid=$!
    wait_window "Iot - Tarvelin"
    start_ms+=("$(ms "$t0" "$(now)")")
    start_frames+=("$(($(frames) - before))")
    xdotool windowfocus --sync "$(window "Iot - Tarvelin")" key Return
    while [[ -n "$(window "Iot - Tarvelin")" ]]; do sleep 0.005; done

    # Tab from the password field to the receive button; Space presses it.
    xdotool windowfocus --sync "$(window Login)" key Tab Tab Tab
    t0=$(now)
    xdotool key space
    wait_window "Iot - Tarvelin"
    read_ms+=("$(ms "$t0" "$(now)")")
    xdotool windowfocus --sync "$(window "Iot - Tarvelin")" key Return
    peak=$(peak_kib "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done

"$build/bench/bare_window" &
bare=$!
wait_window bare
sleep 0.5
bare_peak=$(peak_kib "$bare")
kill "$bare"

stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1; s+=$1} END {printf "mean %4.0f ms  min %4.0f  max %4.0f", s/NR, v[1], v[NR]}'; }
echo "$runs runs, device on the only port"
printf 'start to first result box   %s   floor 400 ms (4 waits of 0.1 s: the start-up probe, the settings, a probe, the MAC ID)\n' "$(stats "${start_ms[@]}")"
printf '  frames the device received by then: %s (one figure per run)\n' "${start_frames[*]}"
printf 'one read (receive button)   %s   floor 400 ms (4 waits of 0.1 s: 2 probes, 2 exchanges)\n' "$(stats "${read_ms[@]}")"
printf 'peak memory (VmHWM)         program %6d KiB   bare Qt window %6d KiB\n' "$peak" "$bare_peak"
