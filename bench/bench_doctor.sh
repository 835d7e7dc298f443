#!/usr/bin/env bash
# bench_doctor.sh [RUNS]: "tarvelin-wifi-cli doctor" over 32 emulated ports at once, the line
# paced as at 19200 8N1 (device_emulator --pace), process start included: 32 devices that
# answer, then 32 silent ports (the longest case: every port listened to, then probed three
# times in vain). Default 5 runs each. Runs in the sandbox of emulated-ports.sh (needs root).
# Prints figures only: nothing is asserted.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}
cli=${TARVELIN_CLI:-$build/tarvelin-wifi-cli} emulator=$build/emulator/device_emulator
runs=${1:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench_doctor: RUNS must be a number of runs" >&2; exit 2; }

if [[ "${BENCH_DOCTOR_INSIDE:-}" != 1 ]]; then
    for args in "--pace" "--pace --mode silent"; do
        BENCH_DOCTOR_INSIDE=1 bash "$root/scripts/emulated-ports.sh" --emulator "$emulator" --tray 32 "$args" \
            -- bash "${BASH_SOURCE[0]}" "$runs" "$args"
    done
    exit 0
fi
export LC_NUMERIC=C
times=()
for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    "$cli" doctor --json </dev/null >/tmp/bench_doctor.$$ 2>/dev/null || true
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.0f", (b - a) * 1000}')")
done
verdicts=$(python3 -c 'import json, sys, collections
print(", ".join("%d %s" % (n, v) for v, n in collections.Counter(f["verdict"] for f in json.load(open(sys.argv[1]))).items()))' \
    "/tmp/bench_doctor.$$")
rm -f "/tmp/bench_doctor.$$"
printf 'doctor, 32 ports (device_emulator %s; %s): ' "$2" "$verdicts"
printf '%s\n' "${times[@]}" | sort -n |
    awk '{v[NR]=$1; s+=$1} END {printf "mean %5.0f ms  min %5.0f  max %5.0f  (%d runs)\n", s/NR, v[1], v[NR], NR}'
