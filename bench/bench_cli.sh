#!/usr/bin/env bash
# bench_cli.sh [READ_RUNS [PROVISION_RUNS]]: tarvelin-wifi-cli against emulated devices whose
# line is paced as at 19200 8N1 (device_emulator --pace: 10 bits, 0.52 ms a byte, both ways), so
# that every figure includes the wire. The device's own delay before each reply is
# $TARVELIN_DEVICE_DELAY_MS (default 0); $TARVELIN_CLI names another build of the command line
# to measure. Runs in the sandbox of emulated-ports.sh (needs root; without it, only the read).
# Prints (figures only: nothing is asserted):
#   - "read --port", process start included (default 10 runs);
#   - the exchanges of those reads, each beside the bytes' time on the wire (request and reply)
#     plus the device's delay. An exchange is timed from the command line's --verbose trace,
#     its TX line to its RX line, each line stamped as it arrives; the device's time-stamped
#     log (--timestamps) splits what is left over into the request's way to the device, the
#     device's own time, the pacing's error (a reply's last byte out later than its wire time),
#     and the time from the reply's last byte to the exchange's end;
#   - provision of 1 device and of 8 devices at once, the time until all are finished and the
#     ratio 8/1 (default 3 runs each), with the devices in before provision starts (process
#     start included);
#   - provision of 1, 8, 16 and 32 devices plugged in at once while provision waits: the time
#     until all are finished, the ratio of each to one device, the command line's processor
#     time a device, over its whole process and from the plug-in on (its start-up left out),
#     and the emulator's over the same time;
#   - provision of three devices plugged in beside a fourth port whose every open takes 3 s
#     (tests/slow_open.c preloaded; a silent device behind it, as a Bluetooth link is), against
#     the same three alone, and the ratio;
#   - idle: provision's processor time with 16 silent devices plugged in, over
#     $TARVELIN_IDLE_SECONDS (default 20) once it has looked at them, as a share of a core per
#     port, the ports listed by the system, then the same 16 named with --port.
#   - what is not the device: a device that restarts whenever its port is opened (start-up text,
#     then 0.4 s of silence) plugged into the port that provision waits on, the time from its
#     plug to its result (default 3 runs; target within 2 s); and a port of line noise holding
#     the probe's command (garbage25) beside provision for $TARVELIN_NOISE_SECONDS (default 60):
#     the write frames it got and the log lines it made (target none).
#   A device is unplugged when the command line asks for it, as a technician would (the
#   one-at-a-time loop goes on to the next device only then).
#   The devices of the provision figures are one tray (emulated-ports.sh --tray: one emulator
#   process, one event loop, for all of them), so that 32 devices do not mean 32 processes
#   competing with the command line for this machine's cores; the read's device is a process
#   of its own, as before.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}
cli=${TARVELIN_CLI:-$build/tarvelin-wifi-cli} emulator=$build/emulator/device_emulator
cpu_time=$build/bench/cpu_time slow_open=$build/tests/libslow_open.so
sandbox=$root/scripts/emulated-ports.sh
delay=${TARVELIN_DEVICE_DELAY_MS:-0}
[[ $delay =~ ^[0-9]+$ ]] || { echo "bench_cli: TARVELIN_DEVICE_DELAY_MS must be a number of ms" >&2; exit 2; }
idle_seconds=${TARVELIN_IDLE_SECONDS:-20}
noise_seconds=${TARVELIN_NOISE_SECONDS:-60}
[[ $noise_seconds =~ ^[1-9][0-9]*$ ]] || { echo "bench_cli: TARVELIN_NOISE_SECONDS must be a number of s" >&2; exit 2; }
[[ $idle_seconds =~ ^[1-9][0-9]*$ ]] || { echo "bench_cli: TARVELIN_IDLE_SECONDS must be a number of s" >&2; exit 2; }
tray_size=33 # the most devices at once, and the slow port's silent one
read_port=40 # beyond the tray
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
# The paced time on the wire of the frames in a device log on standard input.
wire_ms() {
    awk -v byte="$byte_ms" '$2 == "RX" || $2 == "TX" {
            if (match($0, /\[[^]]*\]/)) n += split(substr($0, RSTART + 1, RLENGTH - 2), b, ",")
            else if ($4 == "bytes") n += $3
        } END {printf "%.1f", n * byte}'
}

# bench_read PORT DEVICE_LOG RUNS
bench_read() {
    local port=$1 device_log=$2 runs=$3 i t0 before read_ms=() failed=0
    for _ in $(seq "$runs"); do
        t0=$EPOCHREALTIME
        "$cli" read --port "$port" >/dev/null || failed=$((failed + 1))
        read_ms+=("$(ms "$t0" "$EPOCHREALTIME")")
    done
    echo "$runs runs, paced device (device delay $delay ms)"
    printf 'read --port (process included)   %s   target within 150 ms%s\n' "$(stats "${read_ms[@]}")" \
        "$( ((failed == 0)) || echo "  ($failed failed)")"

    # The same reads with the trace: each run's trace lines and the device's log lines.
    for i in $(seq "$runs"); do
        before=$(wc -l <"$device_log")
        { "$cli" read --port "$port" --verbose 2>&1 >/dev/null || true; } | stamp >"$work/host$i"
        sleep 0.1 # the device's last line, once its reply is out
        tail -n "+$((before + 1))" "$device_log" >"$work/device$i"
    done
    printf '  the wire per read: %s ms (its frames and replies), and %s ms of device delay per reply\n' \
        "$(cat "$work"/device[0-9]* | wire_ms | awk -v n="$runs" '{printf "%.1f", $1 / n}')" "$delay"
    for i in $(seq "$runs"); do
        # Device lines first: the k-th frame received and its reply belong to the k-th exchange
        # of the trace. Out: command, exchange, wire, to the device, at the device, reply taken
        # after its last byte, the reply's time beyond its wire time (the pacing's error).
        awk -v byte="$byte_ms" '
            function count(text) { return match(text, /\[[^]]*\]/) ? split(substr(text, RSTART + 1, RLENGTH - 2), b, ",") : 0 }
            FNR == NR {
                if ($2 == "RX") { k++; rx[k] = $1; req[k] = count($0); split(substr($0, index($0, "[") + 1), f, ","); cmd[k] = f[2] + 0 }
                else if ($2 == "TX" && k > 0) { tx[k] = $1; rep[k] = ($4 == "bytes") ? $3 : count($0) }
                else if ($2 == "SENT" && k > 0) out[k] = $1
                next
            }
            / TX:/ { sent = $1; next }
            / RX:/ && sent != "" { h++; from[h] = sent; to[h] = $1; sent = "" }
            END {
                # A run whose exchanges and frames do not pair up (a reply missed) is left out.
                for (x = 1; x <= h; x++) if (!(x in out)) h = -1
                if (h != k) { print "unmatched"; exit }
                for (x = 1; x <= h; x++)
                    printf "%d %.3f %.3f %.3f %.3f %.3f %.3f\n", cmd[x], (to[x] - from[x]) * 1000, (req[x] + rep[x]) * byte,
                        (rx[x] - from[x]) * 1000 - req[x] * byte, (tx[x] - rx[x]) * 1000, (to[x] - out[x]) * 1000,
                        (out[x] - tx[x]) * 1000 - rep[x] * byte
            }' "$work/device$i" "$work/host$i"
    done >"$work/exchanges"
    ! grep -q unmatched "$work/exchanges" ||
        echo "  ($(grep -c unmatched "$work/exchanges") runs left out: their exchanges and the device's frames do not pair up)"
    # Medians: on a loaded machine a trace line may be stamped a few ms late (the stamping
    # process waiting for a core), which a mean would carry.
    echo "  exchanges (trace TX to RX, medians), beside the wire (request and reply) and the device delay:"
    local c column values
    for c in $(awk '$1 != "unmatched" {print $1}' "$work/exchanges" | sort -nu | tr '\n' ' '); do
        for column in 2 3 4 5 6 7; do
            values[column]=$(awk -v c="$c" -v j="$column" '$1 == c {print $j}' "$work/exchanges" | sort -n |
                awk '{v[NR] = $1} END {printf "%.1f %.1f %.1f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2, v[1], v[NR]}')
        done
        awk -v c="$c" -v runs="$runs" -v delay="$delay" -v ex="${values[2]}" -v wire="${values[3]}" \
            -v to="${values[4]}" -v dev="${values[5]}" -v after="${values[6]}" -v lag="${values[7]}" \
            -v count="$(awk -v c="$c" '$1 == c' "$work/exchanges" | wc -l)" 'BEGIN {
                name[25] = "MAC-ID read (the probe)"; name[23] = "settings read"; name[13] = "write"
                split(ex, e, " "); split(wire, w, " "); split(to, t, " "); split(dev, d, " ")
                split(after, a, " "); split(lag, l, " ")
                printf "  %-23s %.0f a read  %6.1f ms (min %.1f, max %.1f)   wire %.1f + delay %d: over by %.1f ms\n",
                    (c in name) ? name[c] : "command " c, count / runs, e[1], e[2], e[3], w[1], delay, e[1] - w[1] - delay
                printf "    of which: to the device %.1f, at the device %.1f, the pacing %.1f, reply taken %.1f ms after its last byte\n",
                    t[1], d[1] - delay, l[1], a[1]
            }'
    done
    echo "  target: each exchange within 10 ms of its wire time plus the device delay"
}

# plug_tray A-B [EMULATOR ARGS]: fresh devices on the tray's ports A to B (default: normal ones,
# their MAC IDs the tray's, counted from B0000000), all at once.
plug_tray() { bash "$sandbox" --plug "$1" "${2:---mode normal}"; }
# Every device still in, a run of consecutive ports at a time (a tray's run takes one command).
unplug_all() {
    local n first=-1 last=-1 spans=()
    for n in $(find /dev -maxdepth 1 -name 'ttyUSB*' -printf '%f\n' | sed 's/^ttyUSB//' | sort -n); do
        if ((n == last + 1 && first >= 0)); then
            last=$n
        else
            ((first < 0)) || spans+=("$first-$last")
            first=$n last=$n
        fi
    done
    ((first < 0)) || spans+=("$first-$last")
    for n in "${spans[@]}"; do bash "$sandbox" --unplug "$n"; done
}
# The tray's lines of device $1 in the shape of a device's own log (its "#<i> " dropped); all
# devices' without $1.
device_lines() {
    sed -nE "s/^([0-9.]+ )#${1:-[0-9]+} /\1/p"
}
tray_pid() { cat "$TARVELIN_DEVICE_LOGS/tray0.pid"; }
# The command line's status lines, stamped; a device it wants out is unplugged. The old loop
# says "unplug the device on ttyUSBn", the concurrent one "ttyUSBn: remove device".
watch_status() {
    local line
    while IFS= read -r line; do
        printf '%s %s\n' "$EPOCHREALTIME" "$line"
        if [[ $line =~ unplug\ the\ device\ on\ [^\ ]*ttyUSB([0-9]+) || $line =~ ttyUSB([0-9]+):\ remove\ device ]]; then
            bash "$sandbox" --unplug "${BASH_REMATCH[1]}" </dev/null >/dev/null 2>&1 &
        fi
    done
    wait
}

# The processor time of process $1 so far, all its threads, in microseconds (exact, unlike its
# clock ticks in /proc/<pid>/stat). A thread that has already ended is not counted.
cpu_so_far() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%.0f", ns / 1000}'
}

# provision_run N MODE RUN [slow]: prints "<ms until all finished> <devices ok> <wire ms of
# device 0> <processor time of the command line, us> <of which before the devices came, us>
# <the emulator's processor time from the devices' coming on, us>".
# MODE "start": the devices are plugged in before provision starts, timed from its start.
# MODE "waiting": once provision waits, it is stopped (SIGSTOP), the devices are plugged in one
# after the other, and it is resumed: to it they appear at once, at its next look at the port
# list, as a hub's ports do. Timed from the resumption. (Plugged in while it runs, the ports
# would appear over a second or more, the sandbox starting an emulator for each in turn.)
# "slow": one more port, ttyUSB<N>, a silent device whose every open takes 3 s.
provision_run() {
    local n=$1 mode=$2 slow=${4:-} t0 t_all offset0 ok wire before=0 preload=() emulator_from emulator_cpu
    rm -f -- "$work/log.csv" "$work/out.fifo" "$work/err.fifo" "$work/pid" "$work/cpu"
    mkfifo "$work/out.fifo" "$work/err.fifo"
    offset0=$(wc -l <"$TARVELIN_DEVICE_LOGS/tray0.log")
    plug_all() {
        plug_tray "0-$((n - 1))"
        [[ -z $slow ]] || plug_tray "$n" "--mode silent"
    }
    [[ -z $slow ]] || preload=("LD_PRELOAD=$slow_open" "TARVELIN_SLOW_OPEN=/dev/ttyUSB$n" TARVELIN_SLOW_OPEN_MS=3000)
    [[ $mode != start ]] || plug_all
    emulator_from=$(cpu_so_far "$(tray_pid)")
    stamp <"$work/out.fifo" >"$work/out" &
    local stamper=$!
    watch_status <"$work/err.fifo" >"$work/err" &
    local watcher=$!
    t0=$EPOCHREALTIME
    "$cpu_time" "$work/pid" "$work/cpu" env "${preload[@]}" "$cli" provision --name Bancada \
        --password-file "$work/password" --count "$n" --log "$work/log.csv" \
        </dev/null >"$work/out.fifo" 2>"$work/err.fifo" &
    local wrapper=$! provision
    until [[ -s $work/pid ]] || ! kill -0 "$wrapper" 2>/dev/null; do sleep 0.005; done
    provision=$(cat "$work/pid" 2>/dev/null || echo "$wrapper")
    # A run that hangs is ended after two minutes.
    (
        for ((k = 0; k < 240; k++)); do
            sleep 0.5
            kill -0 "$provision" 2>/dev/null || exit 0
        done
        kill "$provision" 2>/dev/null
    ) &
    local watchdog=$!
    if [[ $mode == waiting ]]; then
        until grep -q 'waiting' "$work/err" || ! kill -0 "$provision" 2>/dev/null; do sleep 0.01; done
        sleep 0.3 # into its polling
        kill -STOP "$provision"
        plug_all
        before=$(cpu_so_far "$provision")
        emulator_from=$(cpu_so_far "$(tray_pid)")
        t0=$EPOCHREALTIME
        kill -CONT "$provision"
    fi
    wait "$wrapper" || true
    emulator_cpu=$(($(cpu_so_far "$(tray_pid)") - emulator_from))
    wait "$watchdog" "$stamper" "$watcher" || true
    # Result lines: "<time> <port> <MAC ID> <result>"; the summary begins with a number.
    t_all=$(awk '$2 ~ /ttyUSB/' "$work/out" | sed -n "${n}p" | cut -d' ' -f1)
    ok=$(awk '$2 ~ /ttyUSB/ && $4 == "ok"' "$work/out" | wc -l)
    awk '$2 ~ /ttyUSB/ && $4 != "ok" {$1 = "    not ok:"; print}' "$work/out" >>"$work/not-ok"
    wire=$(tail -n "+$((offset0 + 1))" "$TARVELIN_DEVICE_LOGS/tray0.log" | device_lines 0 | wire_ms)
    unplug_all
    if [[ -z $t_all ]]; then
        echo "provision of $n ($mode) did not finish; its standard error:" >&2
        sed 's/^/  /' "$work/err" >&2
        echo "- 0 - 0 0 0"
        return
    fi
    echo "$(ms "$t0" "$t_all") $ok $wire $(cat "$work/cpu" 2>/dev/null || echo 0) ${before:-0} $emulator_cpu"
}

# provision_figures MODE RUNS SIZE...: for each number of devices the time until all are
# finished and its ratio to one device; plugged in while provision waits, also the command
# line's processor time a device, over the whole process and from the plug-in on.
provision_figures() {
    local mode=$1 runs=$2 n r figures times oks wires cpus runs_cpu emulator_cpus note cpu
    shift 2
    declare -A means targets=([8]=1.5 [16]=1.15 [32]=1.25)
    [[ $mode == waiting ]] || targets=([8]=1.5)
    for n in "$@"; do
        times=() oks=0 wires=() cpus=() runs_cpu=() emulator_cpus=()
        for ((r = 1; r <= runs; r++)); do
            read -r -a figures <<<"$(provision_run "$n" "$mode" "$r")"
            [[ ${figures[0]} != - ]] || continue
            times+=("${figures[0]}") wires+=("${figures[2]}") cpus+=("${figures[3]}")
            runs_cpu+=("$((figures[3] - figures[4]))") emulator_cpus+=("${figures[5]}")
            oks=$((oks + figures[1]))
        done
        if ((${#times[@]} == 0)); then
            printf '  %d device(s): no run finished\n' "$n"
            continue
        fi
        means[$n]=$(mean "${times[@]}")
        note=
        ((oks == n * ${#times[@]})) || note="  ($((n * ${#times[@]} - oks)) of $((n * ${#times[@]})) not ok)"
        if [[ -n ${means[1]:-} ]] && ((n > 1)); then
            note+=$(awk -v a="${means[1]}" -v b="${means[$n]}" -v n="$n" -v t="${targets[$n]:-}" \
                'BEGIN {printf "   %d/1: %.2f x%s", n, b / a, t == "" ? "" : "  (target within " t " x)"}')
        fi
        printf '  %2d device%s %s%s\n' "$n" "$( ((n == 1)) && echo ' ' || echo s)" "$(stats "${times[@]}")" "$note"
        if [[ $mode == waiting ]]; then
            cpu=$(awk -v n="$n" -v all="$(mean "${cpus[@]}")" -v run="$(mean "${runs_cpu[@]}")" \
                'BEGIN {printf "%.1f ms a device over the whole process, %.1f ms from the plug-in on", all / n / 1000, run / n / 1000}')
            printf '     processor time of the command line: %s  (target at most 2 ms from the plug-in on)\n' "$cpu"
        fi
        printf '     processor time of the emulator (the tray, one process) meanwhile: %s\n' \
            "$(awk -v n="$n" -v e="$(mean "${emulator_cpus[@]}")" 'BEGIN {printf "%.1f ms, %.1f ms a device", e / 1000, e / n / 1000}')"
        if [[ -s $work/not-ok ]]; then
            cat "$work/not-ok"
            rm -f -- "$work/not-ok"
        fi
        ((n > 1)) || printf '    (the wire, its frames and replies: %s ms)\n' "$(mean "${wires[@]}")"
    done
}

# slow_port_figures RUNS: three devices plugged in at once beside a port whose open takes 3 s,
# and the same three alone.
slow_port_figures() {
    local runs=$1 r figures kind alone=() beside=()
    for ((r = 1; r <= runs; r++)); do
        for kind in alone beside; do
            read -r -a figures <<<"$(provision_run 3 waiting "$r" "$([[ $kind == beside ]] && echo slow)")"
            [[ ${figures[0]} != - ]] || continue
            if [[ $kind == alone ]]; then alone+=("${figures[0]}"); else beside+=("${figures[0]}"); fi
        done
    done
    ((${#alone[@]} > 0)) && printf '  the three alone             %s\n' "$(stats "${alone[@]}")"
    ((${#beside[@]} > 0)) && printf '  beside the slow port        %s\n' "$(stats "${beside[@]}")"
    if ((${#alone[@]} > 0 && ${#beside[@]} > 0)); then
        awk -v a="$(mean "${alone[@]}")" -v b="$(mean "${beside[@]}")" \
            'BEGIN {printf "  ratio: %.2f x   (target within 1.2 x)\n", b / a}'
    fi
    if [[ -s $work/not-ok ]]; then
        cat "$work/not-ok"
        rm -f -- "$work/not-ok"
    fi
}

# idle_figures SECONDS: provision with 16 silent devices plugged in, listed by the system, then
# named with --port: its processor time over SECONDS, once it has had 3 s to find them.
idle_figures() {
    local seconds=$1 kind ports=() i pid from to emulator_from emulator_to
    plug_tray 0-15 "--mode silent"
    for kind in listed named; do
        ports=()
        [[ $kind == listed ]] || for ((i = 0; i < 16; i++)); do ports+=(--port "/dev/ttyUSB$i"); done
        "$cli" provision --name Bancada --password-file "$work/password" "${ports[@]}" \
            </dev/null >/dev/null 2>&1 &
        pid=$!
        sleep 3
        from=$(cpu_so_far "$pid") emulator_from=$(cpu_so_far "$(tray_pid)")
        sleep "$seconds"
        to=$(cpu_so_far "$pid") emulator_to=$(cpu_so_far "$(tray_pid)")
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if [[ $kind == listed ]]; then
            awk -v cpu=$((to - from)) -v s="$seconds" 'BEGIN {
                printf "  16 silent ports listed by the system: %.2f %% of a core a port (%.1f %% in all)   target at most 1 %% a port\n",
                    cpu / s / 1e6 * 100 / 16, cpu / s / 1e6 * 100 }'
        else
            awk -v cpu=$((to - from)) -v s="$seconds" 'BEGIN {
                printf "  the 16 named with --port:             %.2f %% of a core in all (%.2f %% a port)   target at most 2 %% in all\n",
                    cpu / s / 1e6 * 100, cpu / s / 1e6 * 100 / 16 }'
        fi
        awk -v cpu=$((emulator_to - emulator_from)) -v s="$seconds" \
            'BEGIN {printf "    the emulator meanwhile: %.2f %% of a core\n", cpu / s / 1e6 * 100}'
    done
    unplug_all
}

# found_figures RUNS SECONDS: a device that restarts as its port opens, from plug to result;
# then a port of line noise for SECONDS.
found_figures() {
    local runs=$1 seconds=$2 r pid start times=() writes lines
    for ((r = 0; r < runs; r++)); do
        "$cli" provision --name Bancada --password-file "$work/password" --port /dev/ttyUSB0 --count 1 \
            </dev/null >"$work/found.out" 2>"$work/found.err" &
        pid=$!
        until grep -qF "waiting for" "$work/found.err"; do sleep 0.01; done
        sleep 1
        start=$EPOCHREALTIME
        plug_tray 0 "--pace --restart-on-open 400"
        until grep -qE " (ok|failed)" "$work/found.out" || ! kill -0 "$pid" 2>/dev/null; do sleep 0.01; done
        if grep -qE " ok$" "$work/found.out"; then
            times+=("$(ms "$start" "$EPOCHREALTIME")")
        else
            echo "  not set up: $(cat "$work/found.out")" >>"$work/not-ok"
        fi
        wait "$pid" 2>/dev/null || true
        unplug_all
    done
    ((${#times[@]} > 0)) &&
        printf '  a device that restarts as its port opens, plug to result   %s   target within 2000 ms\n' "$(stats "${times[@]}")"
    plug_tray 1 "--pace --mode garbage25"
    "$cli" provision --name Bancada --password-file "$work/password" --port /dev/ttyUSB1 --log "$work/noise.csv" \
        </dev/null >/dev/null 2>&1 &
    pid=$!
    sleep "$seconds"
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    writes=$(device_lines 1 <"$TARVELIN_DEVICE_LOGS/tray0.log" | grep -cF "RX [200, 13," || true)
    lines=$(($(wc -l <"$work/noise.csv") - 1))
    printf '  a port of line noise (garbage25) for %s s: %s write frames, %s log lines   target none\n' \
        "$seconds" "$writes" "$lines"
    unplug_all
    if [[ -s $work/not-ok ]]; then
        cat "$work/not-ok"
        rm -f -- "$work/not-ok"
    fi
}

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf -- "$work"' EXIT

# In the sandbox the port's lock file (QSerialPort takes /var/lock/LCK..<name>) is the
# sandbox's own: outside it, a stale lock left by another program for the same pseudo-terminal
# number makes reads fail for reasons of this machine.
if [[ "${1:-}" == --inside ]]; then
    read_runs=$2 provision_runs=$3
    bash "$sandbox" --unplug "0-$((tray_size - 1))"
    bash "$sandbox" --plug "$read_port" "$device_args"
    bench_read "/dev/ttyUSB$read_port" "$TARVELIN_DEVICE_LOGS/device$read_port.log" "$read_runs"
    bash "$sandbox" --unplug "$read_port"
    printf 'senha-de-bancada\n' >"$work/password"
    echo "provision, $provision_runs runs each, paced devices (device delay $delay ms)"
    echo "devices in before provision starts, until all are finished (process start included):"
    provision_figures start "$provision_runs" 1 8
    echo "devices plugged in at once while provision waits, until all are finished:"
    provision_figures waiting "$provision_runs" 1 8 16 32
    echo "three devices plugged in at once beside a fourth port whose open takes 3 s (a silent device), until all three are finished:"
    slow_port_figures "$provision_runs"
    # A paced reply's bytes follow each other 0.52 ms apart; a longer pause is this machine's.
    # The command line ends a reply that pauses for 25 ms, whatever its shape.
    { cat "$TARVELIN_DEVICE_LOGS"/device*.log; device_lines <"$TARVELIN_DEVICE_LOGS/tray0.log"; } | awk '$2 == "SENT" {n++; if ($7 > max) max = $7; if ($7 >= 25) long++}
        END {printf "  the emulators'"'"' longest pause within a paced reply: %.1f ms (%d of %d replies paused 25 ms or more)\n", max, long, n}'
    echo "what is not the device:"
    found_figures "$provision_runs" "$noise_seconds"
    echo "idle, over $idle_seconds s (the command line's processor time; devices that never answer):"
    idle_figures "$idle_seconds"
    exit 0
fi

read_runs=${1:-10} provision_runs=${2:-3}
status=0
bash "$sandbox" --emulator "$emulator" --tray "$tray_size" "$device_args --mac B0000000" -- \
    bash "${BASH_SOURCE[0]}" --inside "$read_runs" "$provision_runs" || status=$?
((status == 77)) || exit "$status"
# shellcheck disable=SC2086 # device_args: words
"$emulator" $device_args >"$work/device.log" 2>&1 &
until [[ $(head -n 1 "$work/device.log") =~ ^/dev/pts/[0-9]+$ ]]; do sleep 0.01; done
bench_read "$(head -n 1 "$work/device.log")" "$work/device.log" "$read_runs"
echo "provision: skipped (the sandbox needs root)"
