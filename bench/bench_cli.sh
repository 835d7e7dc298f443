#!/usr/bin/env bash
# bench_cli.sh [RUNS]: tarvelin-wifi-cli against the emulated device. Prints, each beside its
# floor (the fixed 0.1 s waits it must contain):
#   - "read --port", process start included: two requests, each a probe and an exchange;
#   - provision, per device, in the sandbox of emulated-ports.sh (needs root): from the moment
#     the device's port is in /dev to its log line (a MAC-ID read, the write and the read-back,
#     each a probe and an exchange), and the whole cycle until the loop waits for the next
#     device (its removal noticed included; the next device is plugged in at once).
# Figures only: nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}
cli=$build/tarvelin-wifi-cli emulator=$build/emulator/device_emulator sandbox=$root/scripts/emulated-ports.sh

now() { date +%s.%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.0f", (b - a) * 1000}'; }
stats() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1; s+=$1} END {printf "mean %4.0f ms  min %4.0f  max %4.0f", s/NR, v[1], v[NR]}'; }

if [[ "${1:-}" == --inside ]]; then
    runs=$2
    work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf -- "$work"' EXIT
    printf 'senha-de-bancada\n' >"$work/password"
    "$cli" provision --name Bancada --password-file "$work/password" --count "$runs" --log "$work/log.csv" \
        </dev/null >/dev/null 2>"$work/err" &
    lines() { wc -l <"$work/log.csv" 2>/dev/null || echo 0; }
    waits() { grep -c 'waiting for device' "$work/err" || true; }
    handled=() cycle=()
    for ((i = 1; i <= runs; i++)); do
        until (($(waits) >= i)); do sleep 0.005; done
        bash "$sandbox" --plug 0 "--mac BENCH$(printf '%03d' "$i")"
        t0=$(now)
        until (($(lines) >= i + 1)); do sleep 0.005; done
        handled+=("$(ms "$t0" "$(now)")")
        ((i < runs)) || break
        bash "$sandbox" --unplug 0
        until (($(waits) >= i + 1)); do sleep 0.005; done
        cycle+=("$(ms "$t0" "$(now)")")
    done
    wait
    printf 'provision, plug-in to log line   %s   floor 600 ms (3 probes, 3 exchanges)\n' "$(stats "${handled[@]}")"
    ((${#cycle[@]} == 0)) ||
        printf 'provision, whole cycle per device %s   (removal noticed included)\n' "$(stats "${cycle[@]}")"
    exit 0
fi

runs=${1:-10}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf -- "$work"' EXIT
"$emulator" >"$work/device.log" 2>&1 &
until [[ $(head -n 1 "$work/device.log") =~ ^/dev/pts/[0-9]+$ ]]; do sleep 0.01; done
port=$(head -n 1 "$work/device.log")

read_ms=()
for _ in $(seq "$runs"); do
    t0=$(now)
    "$cli" read --port "$port" >/dev/null
    read_ms+=("$(ms "$t0" "$(now)")")
done
echo "$runs runs, emulated device on a pseudo-terminal"
printf 'read --port (process included)   %s   floor 400 ms (2 probes, 2 exchanges)\n' "$(stats "${read_ms[@]}")"

status=0
bash "$sandbox" --emulator "$emulator" -- bash "${BASH_SOURCE[0]}" --inside "$runs" || status=$?
((status != 77)) || echo "provision: skipped (the sandbox needs root)"
