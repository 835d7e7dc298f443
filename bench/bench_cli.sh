#!/usr/bin/env bash
# bench_cli.sh [READ_RUNS [PROVISION_RUNS]]: tarvelin-wifi-cli against emulated devices whose
# line is paced as at 19200 8N1 (device_emulator --pace: 10 bits, 0.52 ms a byte, both ways), so
# that every figure includes the wire. The device's own delay before each reply is
# $TARVELIN_DEVICE_DELAY_MS (default 0). Prints (figures only: nothing is asserted):
#   - "read --port", process start included (default 10 runs);
#   - the exchanges of those reads, each beside the bytes' time on the wire (request and reply)
#     plus the device's delay. An exchange is timed from the command line's --verbose trace,
#     its TX line to its RX line, each line stamped as it arrives; the device's time-stamped
#     log (--timestamps) splits what is left over into the request's way to the device and
#     the time from the reply's last byte on the wire to the exchange's end;
#   - provision of 1 device and of 8 devices at once, the time until all are finished and the
#     ratio 8/1, in the sandbox of emulated-ports.sh (needs root; default 3 runs each): with
#     the devices in before provision starts (process start included), and plugged in while
#     provision waits (from the last and from the first port's appearance). Devices are
#     unplugged when the command line asks for it, as a technician would.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}
cli=$build/tarvelin-wifi-cli emulator=$build/emulator/device_emulator sandbox=$root/scripts/emulated-ports.sh
delay=${TARVELIN_DEVICE_DELAY_MS:-0}
[[ $delay =~ ^[0-9]+$ ]] || { echo "bench_cli: TARVELIN_DEVICE_DELAY_MS must be a number of ms" >&2; exit 2; }
device_args="--pace --timestamps --delay $delay"
export LC_NUMERIC=C # a decimal point in $EPOCHREALTIME
byte_ms=$(awk 'BEGIN {printf "%.6f", 10 * 1000 / 19200}')

ms() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.0f", (b - a) * 1000}'; }
stats() {
    printf '%s\n' "$@" | sort -n |
        awk '{v[NR]=$1; s+=$1} END {printf "mean %5.0f ms  min %5.0f  max %5.0f", s/NR, v[1], v[NR]}'
}
mean() { printf '%s\n' "$@" | awk '{s+=$1} END {printf "%.0f", s/NR}'; }
# Each line as it arrives, after the wall-clock time (the device log's clock).
stamp() {
    local line
    while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done
}

# The paced time on the wire of the frames in a device log on standard input ("RX [...]" and
# "TX [...]" lines).
wire_ms() {
    awk -v byte="$byte_ms" '$2 == "RX" || $2 == "TX" {
            if (match($0, /\[[^]]*\]/)) n += split(substr($0, RSTART + 1, RLENGTH - 2), b, ",")
            else if ($4 == "bytes") n += $3
        } END {printf "%.1f", n * byte}'
}

if [[ "${1:-}" == --inside ]]; then
    runs=$2
    work=$(mktemp -d)
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf -- "$work"' EXIT
    printf 'senha-de-bancada\n' >"$work/password"

    plug() { bash "$sandbox" --plug "$1" "$device_args --mac $2"; }
    unplug_all() {
        local n
        for n in 0 1 2 3 4 5 6 7 8 9; do
            [[ ! -e /dev/ttyUSB$n ]] || bash "$sandbox" --unplug "$n"
        done
    }
    # The command line's status lines, stamped; a device it wants out is unplugged. The old
    # loop says "unplug the device on ttyUSBn", the concurrent one "ttyUSBn: remove device".
    watch_status() {
        local line
        while IFS= read -r line; do
            printf '%s %s\n' "$EPOCHREALTIME" "$line"
            if [[ $line =~ unplug\ the\ device\ on\ [^\ ]*ttyUSB([0-9]) || $line =~ ttyUSB([0-9]):\ remove\ device ]]; then
                bash "$sandbox" --unplug "${BASH_REMATCH[1]}" </dev/null >/dev/null 2>&1 &
            fi
        done
        wait
    }

    # provision_run N MODE RUN: prints "<ms from start or first port> <ms from last port>
    # <devices ok> <wire ms per device>"; MODE "start" plugs the devices in before provision
    # starts, "waiting" once it waits.
    provision_run() {
        local n=$1 mode=$2 run=$3 i t_start t_first t_last t_all
        rm -f -- "$work"/plugged* "$work/log.csv" "$work/err.fifo"
        mkfifo "$work/err.fifo"
        local offset0
        offset0=$(wc -l 2>/dev/null <"$TARVELIN_DEVICE_LOGS/device0.log" || echo 0)
        if [[ $mode == start ]]; then
            for ((i = 0; i < n; i++)); do plug "$i" "$(printf 'B%03dP%03d' "$run" "$i")"; done
        fi
        watch_status <"$work/err.fifo" >"$work/err" &
        local watcher=$!
        t_start=$EPOCHREALTIME
        timeout 120 "$cli" provision --name Bancada --password-file "$work/password" --count "$n" \
            --log "$work/log.csv" </dev/null 2>"$work/err.fifo" | stamp >"$work/out" &
        local provision=$!
        if [[ $mode == waiting ]]; then
            until grep -q 'waiting' "$work/err" || ! kill -0 "$provision" 2>/dev/null; do sleep 0.01; done
            for ((i = 0; i < n; i++)); do
                (plug "$i" "$(printf 'B%03dP%03d' "$run" "$i")" && echo "$EPOCHREALTIME" >"$work/plugged$i") &
            done
        fi
        wait "$provision" || true
        wait "$watcher" || true
        wait # the plugs
        if [[ $mode == start ]]; then
            t_first=$t_start t_last=$t_start
        else
            t_first=$(sort -n "$work"/plugged* | head -n 1)
            t_last=$(sort -n "$work"/plugged* | tail -n 1)
        fi
        # Result lines: "<time> <port> <MAC ID> <result>"; the summary begins with a number.
        t_all=$(awk '$2 ~ /ttyUSB/' "$work/out" | sed -n "${n}p" | cut -d' ' -f1)
        local ok wire=-
        ok=$(awk '$2 ~ /ttyUSB/ && $4 == "ok"' "$work/out" | wc -l)
        if ((n == 1)); then
            wire=$(tail -n "+$((offset0 + 1))" "$TARVELIN_DEVICE_LOGS/device0.log" | wire_ms)
        fi
        unplug_all
        if [[ -z $t_all ]]; then
            echo "provision of $n ($mode) did not finish; its standard error:" >&2
            sed 's/^/  /' "$work/err" >&2
            echo "- - 0 -"
            return
        fi
        echo "$(ms "$t_first" "$t_all") $(ms "$t_last" "$t_all") $ok $wire"
    }

    report() {
        local mode=$1 label=$2 n r figures from_first=() from_last=() oks=0 wires=()
        declare -A first_mean last_mean
        echo "$label"
        for n in 1 8; do
            from_first=() from_last=() oks=0 wires=()
            for ((r = 1; r <= runs; r++)); do
                read -r -a figures <<<"$(provision_run "$n" "$mode" "$r")"
                [[ ${figures[0]} != - ]] || continue
                from_first+=("${figures[0]}") from_last+=("${figures[1]}")
                oks=$((oks + figures[2]))
                [[ ${figures[3]} == - ]] || wires+=("${figures[3]}")
            done
            if ((${#from_first[@]} == 0)); then
                printf '  %d device(s): no run finished\n' "$n"
                continue
            fi
            local note=
            ((oks == n * ${#from_first[@]})) || note="  ($((n * ${#from_first[@]} - oks)) not ok)"
            if [[ $mode == start ]]; then
                printf '  %d device(s), start to all finished        %s%s\n' "$n" "$(stats "${from_first[@]}")" "$note"
            else
                printf '  %d device(s), last port in to all finished %s%s\n' "$n" "$(stats "${from_last[@]}")" "$note"
                if ((n > 1)); then
                    printf '  %d device(s), first port in to all finished %s   (the ports appeared over %s ms)\n' \
                        "$n" "$(stats "${from_first[@]}")" "$(($(mean "${from_first[@]}") - $(mean "${from_last[@]}")))"
                fi
            fi
            ((${#wires[@]} == 0)) || printf '    the wire per device: %s ms (its frames and replies, paced)\n' "$(mean "${wires[@]}")"
            first_mean[$n]=$(mean "${from_first[@]}") last_mean[$n]=$(mean "${from_last[@]}")
        done
        if [[ -n ${last_mean[1]:-} && -n ${last_mean[8]:-} ]]; then
            if [[ $mode == start ]]; then
                awk -v a="${first_mean[1]}" -v b="${first_mean[8]}" \
                    'BEGIN {printf "  ratio 8/1: %.2f   (target within 1.5)\n", b / a}'
            else
                awk -v a="${last_mean[1]}" -v b="${last_mean[8]}" -v c="${first_mean[8]}" \
                    'BEGIN {printf "  ratio 8/1: %.2f from the last port in, %.2f from the first   (target within 1.5)\n", b / a, c / a}'
            fi
        fi
    }

    echo "provision, $runs runs each, paced devices (device delay $delay ms)"
    report start "devices in before provision starts (process start included):"
    report waiting "devices plugged in at once while provision waits (the plugs follow each other):"
    exit 0
fi

read_runs=${1:-10} provision_runs=${2:-3}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf -- "$work"' EXIT
# shellcheck disable=SC2086 # device_args: words
"$emulator" $device_args >"$work/device.log" 2>&1 &
until [[ $(head -n 1 "$work/device.log") =~ ^/dev/pts/[0-9]+$ ]]; do sleep 0.01; done
port=$(head -n 1 "$work/device.log")

read_ms=() failed=0
for _ in $(seq "$read_runs"); do
    t0=$EPOCHREALTIME
    "$cli" read --port "$port" >/dev/null || failed=$((failed + 1))
    read_ms+=("$(ms "$t0" "$EPOCHREALTIME")")
done
echo "$read_runs runs, emulated device on a pseudo-terminal, paced (device delay $delay ms)"
printf 'read --port (process included)   %s   target within 150 ms%s\n' "$(stats "${read_ms[@]}")" \
    "$( ((failed == 0)) || echo "  ($failed failed)")"

# The same reads with the trace: each run's trace lines and the device's log lines.
for i in $(seq "$read_runs"); do
    before=$(wc -l <"$work/device.log")
    { "$cli" read --port "$port" --verbose 2>&1 >/dev/null || true; } | stamp >"$work/host$i"
    tail -n "+$((before + 1))" "$work/device.log" >"$work/device$i"
done
printf 'wire per read: %s ms (its frames and replies, paced), plus %s ms device delay per reply\n' \
    "$(cat "$work"/device[0-9]* | wire_ms | awk -v n="$read_runs" '{printf "%.1f", $1 / n}')" "$delay"
echo "exchanges of a read (trace TX to RX; wire = request and reply at 0.52 ms a byte):"
for i in $(seq "$read_runs"); do
    # Device lines first: the k-th frame received and its reply belong to the k-th exchange.
    awk -v byte="$byte_ms" -v run="$i" '
        function count(text) { return match(text, /\[[^]]*\]/) ? split(substr(text, RSTART + 1, RLENGTH - 2), b, ",") : 0 }
        FNR == NR {
            if ($2 == "RX") { k++; rx[k] = $1; req[k] = count($0); split(substr($0, index($0, "[") + 1), f, ","); cmd[k] = f[2] + 0 }
            else if ($2 == "TX" && k > 0) { tx[k] = $1; rep[k] = ($4 == "bytes") ? $3 : count($0) }
            next
        }
        / TX:/ { sent = $1; next }
        / RX:/ && sent != "" {
            h++
            if (h in tx)
                printf "%d %.3f %.3f %.3f %.3f %.3f\n", cmd[h], ($1 - sent) * 1000, (req[h] + rep[h]) * byte,
                    (rx[h] - sent) * 1000 - req[h] * byte, (tx[h] - rx[h]) * 1000, ($1 - tx[h]) * 1000 - rep[h] * byte
            else
                printf "unmatched %d\n", run
            sent = ""
        }' "$work/device$i" "$work/host$i"
done >"$work/exchanges"
if grep -q unmatched "$work/exchanges"; then
    echo "  (some exchanges of the trace had no frame at the device: $(grep -c unmatched "$work/exchanges"))"
fi
awk -v delay="$delay" -v runs="$read_runs" '
    $1 != "unmatched" {
        c = $1; n[c]++; ex[c] += $2; w[c] += $3; to[c] += $4; dev[c] += $5; after[c] += $6
        over = $2 - $3 - delay; sum_over[c] += over
        if (!(c in lo) || $2 < lo[c]) lo[c] = $2
        if (!(c in hi) || $2 > hi[c]) hi[c] = $2
    }
    END {
        name[25] = "MAC-ID read (the probe)"; name[23] = "settings read"; name[13] = "write"
        for (c in n)
            printf "  %-24s %4.1f per read  mean %6.1f ms  min %6.1f  max %6.1f   wire %5.1f + delay %d: %+6.1f ms   (to the device %+.1f, device %.1f, reply taken %.1f ms after its last byte)\n",
                (c in name) ? name[c] : "command " c, n[c] / runs, ex[c] / n[c], lo[c], hi[c], w[c] / n[c], delay,
                sum_over[c] / n[c], to[c] / n[c], dev[c] / n[c], after[c] / n[c]
        print "  target: each exchange within 10 ms of its wire time plus the device delay"
    }' "$work/exchanges"

status=0
bash "$sandbox" --emulator "$emulator" -- bash "${BASH_SOURCE[0]}" --inside "$provision_runs" || status=$?
((status != 77)) || echo "provision: skipped (the sandbox needs root)"
