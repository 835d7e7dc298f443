#!/usr/bin/env bash
# Runs a command in a private mount namespace whose only serial ports are pseudo-terminals
# driven by device emulators, so that the tool, its tests, benchmarks and demo can scan
# "every serial port" without ever seeing (let alone opening) the host's real ones.
#
#   emulated-ports.sh [--emulator PATH] [--logdir DIR] [--device "EMULATOR ARGS" | --tray N "EMULATOR ARGS"]...
#                     -- COMMAND [ARGS...]
#   emulated-ports.sh --plug N|A-B ["EMULATOR ARGS"] (from COMMAND, inside the sandbox)
#   emulated-ports.sh --unplug N|A-B                 (from COMMAND, inside the sandbox)
#
#   --emulator PATH  the emulator program; default $TARVELIN_BUILD_DIR/emulator/device_emulator,
#                    TARVELIN_BUILD_DIR defaulting to <repo>/build.
#   --logdir DIR     where device<i>.log (each emulator's stdout and stderr) goes; created if
#                    missing and kept. Default: a fresh temporary directory, removed afterwards
#                    unless COMMAND failed (its path is then told on stderr).
#   --device ARGS    one emulator, started with ARGS (split into words; quotes and backslashes
#                    group as in xargs, e.g. "--network 'My Home'"; "" = default behaviour).
#                    The i-th --device (from 0) becomes /dev/ttyUSB<i>. Repeatable; none is fine.
#   --tray N ARGS    one emulator serving N devices (1 to 100) on one event loop, a tray of them
#                    on a hub, all started with ARGS (split as for --device; each device's MAC ID
#                    is counted on from --mac, 8 hex digits, see emulator/main.cpp). They take
#                    the next N port numbers: with --device and --tray mixed, ports are numbered
#                    in the order given. The emulator logs to tray<k>.log, k being its first port
#                    (its lines after the terminals' paths begin with "#<i> ", i from 0 within the
#                    tray), and its process ID is in tray<k>.pid. Repeatable.
#
#   --plug N ARGS    while COMMAND runs, a device is plugged in: one more emulator, started
#                    with ARGS (split as for --device), becomes /dev/ttyUSB<N> (N from 0 to 99,
#                    not in use), logging to device<N>.log (appended to, should N have been
#                    plugged in before). Returns once the port is in /dev. A tray of 32 is
#                    --plug 0 ... --plug 31, one after the other. N on a --tray's port: that
#                    device comes back, in the same emulator: without ARGS the same device (its
#                    MAC ID and stored settings), with them another (the tray's ARGS, then
#                    these); in a few milliseconds, as no process is started.
#   --plug A-B ARGS, --unplug A-B  the ports from A to B, as many --plug or --unplug; those a
#                    tray serves all at once (each tray takes its commands in one go).
#   --unplug N       the device on /dev/ttyUSB<N> (plugged in either way) is pulled out: the
#                    port node leaves /dev at once, then the emulator stops, which hangs up the
#                    line under whoever still has it open. N may be plugged in again afterwards.
#                    On a --tray's port the emulator closes that device's terminal alone.
#                    Both run only from inside a sandbox (they refuse elsewhere, exit 2) and exit
#                    1 when the device cannot be plugged in or unplugged.
#
# Inside the namespace COMMAND runs with the caller's environment, standard streams and working
# directory, plus TARVELIN_DEVICE_LOGS=<log directory> and TARVELIN_SANDBOX (the sandbox's own
# state, for --plug and --unplug), and sees:
#   /dev        a read-only tmpfs holding only null, zero, random, urandom, tty (bound from the
#               real ones), pts (the real /dev/pts, bound), ptmx (-> pts/ptmx), shm (a private
#               tmpfs), the links fd, stdin, stdout, stderr (into /proc/self/fd) and ttyUSB0,
#               ttyUSB1, ... (each emulator's terminal, bound in --device and --tray order);
#   /sys/class  an empty tmpfs;
#   /run/lock   a private tmpfs (/var/lock points there): QSerialPort takes a lock file
#               /var/lock/LCK..<port name> on open, and every sandbox has its own ttyUSB0, so a
#               shared lock directory would make sandboxes running side by side (ctest -j) refuse
#               each other's ports, and would leave files behind on the host.
# Nothing of the host's /dev, /sys or /run changes: every mount lives in the namespace only.
# Everything else, /tmp included, is the host's: an X server started inside (Xvfb :N) puts its
# socket in /tmp/.X11-unix and its lock in /tmp/.XN-lock, so N must be free on the host and in
# any other sandbox running at the same time (Xvfb -displayfd picks a free one).
#
# How QSerialPortInfo::availablePorts() (Qt 5.15, Linux) finds ports, and why this suffices:
#   1. libudev (Debian links it directly, no dlopen): enumerates subsystem "tty", which libudev
#      reads from /sys/class/tty (or /sys/bus/tty/devices, absent: tty is a class, not a bus).
#      With /sys/class empty it finds no device at all, and Qt counts an empty udev result as a
#      failure and moves on. The udev database in /run/udev is only read for devices found, so
#      it needs no hiding (this machine has none anyway).
#   2. sysfs: lists /sys/class/tty; missing, so it fails as well.
#   3. /dev: the character devices (no symbolic links) whose names match ttyS*, ttyUSB*, ttyACM*
#      and other serial-driver patterns, sorted by name. Here that is exactly ttyUSB0, ttyUSB1...
#      (ttyUSB10 would sort before ttyUSB2: a Linux program given more than ten devices scans
#      them in that order. Wine numbers them by their numbers instead, ttyUSB11 = COM12; see
#      tests/wine/wine-sandbox.sh.)
# QSerialPort opens ports by name as /dev/<name>, which is the bound emulator terminal.
#
# Exit status: COMMAND's (128+n if a signal n ended it); 77 when this machine does not allow
# the namespace or its mounts (CTest: SKIP_RETURN_CODE 77; the script needs root); 2 for a
# usage error; 1 when an emulator or the sandbox could not be set up.
# TERM and HUP sent to this script are passed on to COMMAND. When COMMAND ends, whatever it left
# running in the namespace (a forgotten Xvfb, say) is terminated, then the emulators are; the
# emulators also die with this script if it is killed outright.
# Only this script's own diagnostics are printed, on stderr; stdout is COMMAND's alone.

set -euo pipefail

readonly self=emulated-ports.sh
repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly repo_dir

say() {
    printf '%s: %s\n' "$self" "$*" >&2
}

usage() {
    printf 'usage: %s [--emulator PATH] [--logdir DIR] [--device "EMULATOR ARGS" | --tray N "EMULATOR ARGS"]...\n' "$self"
    printf '           -- COMMAND [ARGS...]\n'
    printf '       %s --plug N|A-B ["EMULATOR ARGS"] | --unplug N|A-B    (inside the sandbox)\n' "$self"
}

usage_error() {
    say "$*"
    usage >&2
    exit 2
}

# Whether process $1 still runs (a zombie does not: it waits for a parent that is not us).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    [[ ${stat##*) } != Z* ]]
}

# --plug and --unplug: from COMMAND, inside the namespace, whose /dev they change. The sandbox's
# state says which namespace that is; anywhere else they would change the host's /dev.
hotplug() {
    local action=$1 ports=$2 sandbox=${TARVELIN_SANDBOX:-} first last
    if [[ $ports =~ ^([0-9]|[1-9][0-9])$ ]]; then
        first=$ports last=$ports
    elif [[ $ports =~ ^([0-9]|[1-9][0-9])-([0-9]|[1-9][0-9])$ ]] && ((BASH_REMATCH[1] <= BASH_REMATCH[2])); then
        first=${BASH_REMATCH[1]} last=${BASH_REMATCH[2]}
    else
        usage_error "$action needs a port number from 0 to 99, or a range of them (A-B)"
    fi
    if [[ -z $sandbox || ! -s $sandbox/mnt-ns || ! -d $sandbox/ports ||
        "$(readlink /proc/self/ns/mnt)" != "$(<"$sandbox/mnt-ns")" ]]; then
        usage_error "$action works only from inside the sandbox"
    fi
    local lock n on_trays=()
    exec {lock}>"$sandbox/hotplug.lock"
    flock "$lock"
    for ((n = first; n <= last; n++)); do
        if [[ -f $sandbox/trays/$n ]]; then
            on_trays+=("$n")
        else
            hotplug_one "$action" "$n" "${3-}"
        fi
    done
    ((${#on_trays[@]} == 0)) || tray_hotplug "$action" "${3-}" "${on_trays[@]}"
}

# One port that no tray serves (hotplug's arguments; its lock held).
hotplug_one() {
    local action=$1 n=$2 node=/dev/ttyUSB$2
    if [[ $action == --unplug ]]; then
        [[ -e $node ]] || { say "nothing is plugged in as $node"; exit 1; }
        unbind "$node"
        local pid tries
        pid=$(cat "$sandbox/ports/$n" 2>/dev/null || true)
        rm -f -- "$sandbox/ports/$n"
        if [[ -n $pid ]]; then
            kill -TERM "$pid" 2>/dev/null || true
            for ((tries = 0; tries < 100; tries++)); do
                running "$pid" || return 0
                sleep 0.05
            done
            kill -KILL "$pid" 2>/dev/null || true
        fi
        return 0
    fi

    [[ ! -e $node ]] || { say "$node is plugged in already"; exit 1; }
    local log=$TARVELIN_DEVICE_LOGS/device$n.log offset terminal='' tries arguments=()
    xargs -r printf '%s\0' <<<"${3-}" >"$sandbox/plug-arguments" || usage_error "cannot split $action $n ${3-}"
    mapfile -d '' -t arguments <"$sandbox/plug-arguments"
    offset=$(stat -c %s -- "$log" 2>/dev/null || echo 0)
    # In a session of its own, as the sandbox's first devices; it outlives this script (and must
    # not hold its lock).
    setsid -- "$(<"$sandbox/emulator")" "${arguments[@]}" </dev/null >>"$log" 2>&1 {lock}>&- &
    local pid=$!
    echo "$pid" >"$sandbox/ports/$n"
    for ((tries = 0; tries < 100; tries++)); do
        terminal=$(tail -c "+$((offset + 1))" -- "$log" | grep -m 1 -xE '/dev/pts/[0-9]+' || true)
        [[ -z $terminal ]] || break
        running "$pid" || break
        sleep 0.05
    done
    if [[ ! $terminal =~ ^/dev/pts/[0-9]+$ || ! -c $terminal ]]; then
        say "the emulator for $node (${3:-default}) printed no pseudo-terminal; its log:"
        tail -c "+$((offset + 1))" -- "$log" | sed 's/^/  /' >&2 || true
        kill -TERM "$pid" 2>/dev/null || true
        rm -f -- "$sandbox/ports/$n"
        exit 1
    fi
    bind "$terminal" "$node"
}

bind() {
    mount -o remount,rw /dev
    : >"$2"
    mount --bind "$1" "$2"
    mount -o remount,ro /dev
}

unbind() {
    mount -o remount,rw /dev
    umount -l "$1"
    rm -f -- "$1"
    mount -o remount,ro /dev
}

# --plug and --unplug on ports that trays serve, all at once (one command for each on its
# tray's control channel, then the answers in the tray's log; hotplug's lock held).
# Arguments: action, the emulator's arguments, the ports.
tray_hotplug() {
    local action=$1 args=$2 sandbox=$TARVELIN_SANDBOX n arguments=() nodes=() pid fifo slot log
    shift 2
    for n in "$@"; do
        if [[ $action == --unplug ]]; then
            [[ -e /dev/ttyUSB$n ]] || { say "nothing is plugged in as /dev/ttyUSB$n"; exit 1; }
        else
            [[ ! -e /dev/ttyUSB$n ]] || { say "/dev/ttyUSB$n is plugged in already"; exit 1; }
        fi
        nodes+=("/dev/ttyUSB$n")
    done
    if [[ $action == --plug ]]; then
        xargs -r printf '%s\0' <<<"$args" >"$sandbox/plug-arguments" || usage_error "cannot split $action $args"
        mapfile -d '' -t arguments <"$sandbox/plug-arguments"
        [[ "${arguments[*]}" != *$'\t'* ]] || usage_error "$action: no tabs in the emulator's arguments"
    else
        # The nodes leave /dev first, as a cable pulled out does before the line drops.
        mount -o remount,rw /dev
        umount -l "${nodes[@]}"
        rm -f -- "${nodes[@]}"
        mount -o remount,ro /dev
    fi

    # Per tray: its commands, in one write, and its answers. A tray that is gone would keep the
    # write waiting for a reader for ever. (No command substitution per port: under load each
    # fork costs tens of milliseconds, and a tray has dozens of ports.)
    local -A slots=() port_fifo=() tray_logs=() pids=() commands=() offsets=() tray_terminals=()
    local line extra=''
    ((${#arguments[@]} == 0)) || printf -v extra '\t%s' "${arguments[@]}"
    for n in "$@"; do
        { read -r pid && read -r fifo && read -r slot && read -r log; } <"$sandbox/trays/$n"
        slots[$n]=$slot port_fifo[$n]=$fifo tray_logs[$fifo]=$log pids[$fifo]=$pid
        printf -v line '%s\t%s%s\n' "${action#--}" "$slot" "$extra"
        commands[$fifo]+=$line
    done
    for fifo in "${!commands[@]}"; do
        offsets[$fifo]=$(stat -c %s -- "${tray_logs[$fifo]}")
        # shellcheck disable=SC2016 # $1 and $2 are the inner shell's
        if ! timeout 5 sh -c 'printf "%s" "$2" >"$1"' sh "$fifo" "${commands[$fifo]}"; then
            say "the tray emulator (process ${pids[$fifo]}) takes no commands"
            exit 1
        fi
    done
    local answers tries missing got_slot got
    for fifo in "${!commands[@]}"; do
        for ((tries = 0; tries < 500; tries++)); do
            answers=$(tail -c "+$((offsets[$fifo] + 1))" -- "${tray_logs[$fifo]}" |
                grep -oE '#[0-9]+ (UNPLUGGED|PLUGGED /dev/pts/[0-9]+|PLUG FAILED.*)$' || true)
            local -A answered=()
            while read -r got_slot got; do
                [[ -z $got_slot ]] || answered[${got_slot#\#}]=$got
            done <<<"$answers"
            missing=0
            for n in "$@"; do
                [[ ${port_fifo[$n]} == "$fifo" ]] || continue
                case ${answered[${slots[$n]}]:-} in
                    "") missing=1 ;;
                    UNPLUGGED) ;;
                    "PLUGGED /dev/pts/"*) tray_terminals[$n]=${answered[${slots[$n]}]#PLUGGED } ;;
                    *)
                        say "the tray emulator could not plug in /dev/ttyUSB$n: ${answered[${slots[$n]}]}"
                        exit 1
                        ;;
                esac
            done
            ((missing)) || break
            running "${pids[$fifo]}" || break
            sleep 0.01
        done
        if ((missing)); then
            say "the tray emulator (process ${pids[$fifo]}) did not answer $action $*"
            exit 1
        fi
    done
    if [[ $action == --plug ]]; then
        mount -o remount,rw /dev
        for n in "$@"; do
            : >"/dev/ttyUSB$n"
            mount --bind "${tray_terminals[$n]}" "/dev/ttyUSB$n"
        done
        mount -o remount,ro /dev
    fi
}

case ${1:-} in
    --plug)
        (($# == 2 || $# == 3)) || usage_error "usage: --plug N|A-B [\"EMULATOR ARGS\"]"
        hotplug "$@"
        exit 0
        ;;
    --unplug)
        (($# == 2)) || usage_error "usage: --unplug N|A-B"
        hotplug "$@"
        exit 0
        ;;
esac

emulator=${TARVELIN_BUILD_DIR:-$repo_dir/build}/emulator/device_emulator
logdir=
devices=() # each --device's ARGS, and for a --tray "<N>\t<ARGS>" with a tab first
while (($# > 0)); do
    case $1 in
        --tray)
            (($# >= 3)) || usage_error "--tray needs a number of devices and the emulator's arguments"
            if [[ ! $2 =~ ^[1-9][0-9]*$ ]] || (($2 > 100)); then
                usage_error "--tray takes 1 to 100 devices, not $2"
            fi
            devices+=($'\t'"$2"$'\t'"$3")
            shift 3
            ;;
        --emulator | --logdir | --device)
            (($# >= 2)) || usage_error "$1 needs a value"
            case $1 in
                --emulator) emulator=$2 ;;
                --logdir) logdir=$2 ;;
                --device) devices+=("$2") ;;
            esac
            shift 2
            ;;
        --emulator=*) emulator=${1#*=}; shift ;;
        --logdir=*) logdir=${1#*=}; shift ;;
        --device=*) devices+=("${1#*=}"); shift ;;
        -h | --help) usage; exit 0 ;;
        --) shift; break ;;
        *) usage_error "unexpected argument: $1" ;;
    esac
done
(($# > 0)) || usage_error "no COMMAND given"
((${#devices[@]} == 0)) || [[ -x $emulator ]] || usage_error "no emulator program at $emulator"

# Can this machine give us the namespace and its mounts? Tried in a throwaway namespace, which
# disappears with the mount command: nothing is mounted on the host.
if ((EUID != 0)); then
    say "skipped: needs root to build the private /dev"
    exit 77
fi
if ! refusal=$(unshare -m --propagation private -- mount -t tmpfs tarvelin-probe /sys/class 2>&1); then
    say "skipped: no private mount namespace here: ${refusal//$'\n'/ }"
    exit 77
fi

# Runs inside the namespace: builds the new /dev in $stage (a directory of our own, which only
# this namespace sees mounted), moves it over /dev, then becomes COMMAND.
# Arguments: stage, namespace-id file, number of terminals N, N terminal paths, COMMAND...
# shellcheck disable=SC2317 # run through declare -f, which shellcheck cannot follow
enter_sandbox() {
    local stage=$1 ns_file=$2 count=$3
    shift 3
    local terminals=("${@:1:count}")
    shift "$count"

    mount -t tmpfs -o mode=0755,nosuid,nodev,noexec tarvelin-sys-class /sys/class
    mount -t tmpfs -o mode=0755,nosuid,nodev,noexec tarvelin-dev "$stage"
    local name i
    for name in null zero random urandom tty; do
        : >"$stage/$name"
        mount --bind "/dev/$name" "$stage/$name"
    done
    mkdir "$stage/pts" "$stage/shm"
    mount --bind /dev/pts "$stage/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tarvelin-shm "$stage/shm"
    ln -s pts/ptmx "$stage/ptmx"
    # Not devices, and left out of Qt's scan (it skips symbolic links), but without them bash's
    # <(...) fails and "echo >/dev/stderr" would write a file into the new /dev.
    ln -s /proc/self/fd "$stage/fd"
    ln -s /proc/self/fd/0 "$stage/stdin"
    ln -s /proc/self/fd/1 "$stage/stdout"
    ln -s /proc/self/fd/2 "$stage/stderr"
    for i in "${!terminals[@]}"; do
        : >"$stage/ttyUSB$i"
        mount --bind "${terminals[i]}" "$stage/ttyUSB$i"
    done
    mount --move "$stage" /dev
    mount -o remount,ro /dev # nothing new appears in it; what is bound in stays writable
    if [[ -d /run/lock ]]; then
        mount -t tmpfs -o mode=1777,nosuid,nodev,noexec tarvelin-lock /run/lock
    fi
    if [[ -d /var/lock && ! /var/lock -ef /run/lock ]]; then
        mount -t tmpfs -o mode=1777,nosuid,nodev,noexec tarvelin-lock /var/lock
    fi
    readlink /proc/self/ns/mnt >"$ns_file"
    read -r _ <"${ns_file%/*}/pinned" # until the outer script holds the namespace open
    if ! command -v -- "$1" >/dev/null; then
        printf 'emulated-ports.sh: %s: command not found\n' "$1" >&2
        exit 127
    fi
    exec "$@"
}

# In /tmp whatever TMPDIR says: a directory under /dev would change the host's /dev, and would
# be out of COMMAND's sight.
runtime=$(mktemp -d /tmp/emulated-ports.XXXXXX)
own_logdir=
if [[ -z $logdir ]]; then
    logdir=$(mktemp -d /tmp/tarvelin-devices.XXXXXX)
    own_logdir=$logdir
else
    case $(realpath -m -- "$logdir") in
        /dev | /dev/* | /sys | /sys/* | /run/lock | /run/lock/*)
            rmdir -- "$runtime"
            usage_error "--logdir $logdir would be hidden inside the sandbox" ;;
    esac
    mkdir -p -- "$logdir"
fi
logdir=$(cd -- "$logdir" && pwd -P)
readonly runtime own_logdir logdir
mkdir "$runtime/dev" "$runtime/ports"
mkfifo "$runtime/pinned"
printf '%s' "$(realpath -- "$emulator" 2>/dev/null || printf '%s' "$emulator")" >"$runtime/emulator"

emulator_pids=()
child=
pinned=

# Terminates the processes still living in the sandbox's namespace (COMMAND is gone by now).
# shellcheck disable=SC2317 # this and the functions below run from traps
stop_namespace() {
    [[ -s $runtime/mnt-ns && -n $pinned ]] || return 0
    local ns pids round
    ns=$(<"$runtime/mnt-ns")
    ns=${ns//[^0-9]/}
    for round in 1 2 3 4 5 6 7 8 9 10 11; do
        mapfile -t pids < <(stat -L -c '%i %n' /proc/[0-9]*/ns/mnt 2>/dev/null |
            awk -v ns="$ns" '$1 == ns { split($2, path, "/"); print path[3] }')
        ((${#pids[@]} > 0)) || return 0
        if ((round == 1)); then
            say "stopping what COMMAND left running in the sandbox: ${pids[*]}"
            kill -TERM "${pids[@]}" 2>/dev/null || true
        elif ((round == 11)); then
            kill -KILL "${pids[@]}" 2>/dev/null || true
        fi
        sleep 0.2
    done
}

# Devices plugged in from inside the sandbox are not this script's children: they are stopped
# first, so that only what COMMAND itself left running counts as left over.
# shellcheck disable=SC2317
stop_plugged() {
    local file pid tries
    for file in "$runtime"/ports/*; do
        [[ -f $file ]] || continue
        pid=$(<"$file")
        [[ " ${emulator_pids[*]} " != *" $pid "* ]] || continue
        kill -TERM "$pid" 2>/dev/null || true
        for ((tries = 0; tries < 100; tries++)); do
            running "$pid" || break
            sleep 0.05
        done
        ((tries < 100)) || kill -KILL "$pid" 2>/dev/null || true
    done
}

# shellcheck disable=SC2317
cleanup() {
    local rc=$?
    trap '' TERM HUP INT
    stop_plugged
    stop_namespace
    local pid tries
    if ((${#emulator_pids[@]} > 0)); then
        kill -TERM "${emulator_pids[@]}" 2>/dev/null || true
        for pid in "${emulator_pids[@]}"; do
            for ((tries = 0; tries < 100; tries++)); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.05
            done
            ((tries < 100)) || kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        done
    fi
    rm -rf -- "$runtime"
    if [[ -n $own_logdir ]]; then
        if ((rc == 0)); then
            rm -rf -- "$own_logdir"
        else
            say "device logs kept in $own_logdir"
        fi
    fi
    exit "$rc"
}

# shellcheck disable=SC2317
on_signal() {
    local signal=$1 number=$2
    if [[ -n $child ]]; then
        # A terminal's Ctrl-C reaches COMMAND by itself; TERM and HUP are passed on.
        [[ $signal == INT ]] || kill "-$signal" "$child" 2>/dev/null || true
    else
        exit $((128 + number))
    fi
}

trap cleanup EXIT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP
trap 'on_signal INT 2' INT

# The emulators: in sessions of their own (a Ctrl-C meant for COMMAND leaves them running until
# COMMAND is done), and told to terminate should this script die without cleaning up.
mkdir "$runtime/trays"
first_ports=() port_counts=() logs=() port=0
for i in "${!devices[@]}"; do
    count=1 args=${devices[i]} tray=()
    if [[ $args == $'\t'* ]]; then
        count=${args:1} count=${count%%$'\t'*} args=${args#$'\t'*$'\t'}
        tray=(--devices "$count" --control "$runtime/tray$port.fifo")
        mkfifo "$runtime/tray$port.fifo"
    fi
    xargs -r printf '%s\0' <<<"$args" >"$runtime/arguments" || usage_error "cannot split the emulator's arguments $args"
    mapfile -d '' -t arguments <"$runtime/arguments"
    log=$logdir/device$port.log
    ((${#tray[@]} == 0)) || log=$logdir/tray$port.log
    : >"$log"
    setpriv --pdeathsig TERM -- setsid -- "$emulator" "${tray[@]}" "${arguments[@]}" </dev/null >>"$log" 2>&1 &
    emulator_pids+=("$!")
    if ((${#tray[@]} == 0)); then
        echo "$!" >"$runtime/ports/$port"
    else
        echo "$!" >"$logdir/tray$port.pid"
        for ((k = 0; k < count; k++)); do
            printf '%s\n' "$!" "$runtime/tray$port.fifo" "$k" "$log" >"$runtime/trays/$((port + k))"
        done
    fi
    first_ports+=("$port") port_counts+=("$count") logs+=("$log")
    port=$((port + count))
done
((port <= 100)) || usage_error "at most 100 ports, not $port"

terminals=()
for i in "${!emulator_pids[@]}"; do
    found=()
    for ((tries = 0; tries < 100; tries++)); do
        # Its first lines on stdout; stderr shares the log, so skip any warning before them.
        mapfile -t found < <(grep -m "${port_counts[i]}" -xE '/dev/pts/[0-9]+' "${logs[i]}" || true)
        ((${#found[@]} < port_counts[i])) || break
        kill -0 "${emulator_pids[i]}" 2>/dev/null || break
        sleep 0.05
    done
    for terminal in "${found[@]}"; do [[ -c $terminal ]] || found=(); done
    if ((${#found[@]} < port_counts[i])); then
        described=${devices[i]//$'\t'/ }
        say "the emulator of port ${first_ports[i]} (${described:-default}) printed no pseudo-terminal (it exited, or 5 s went by); its log:"
        sed 's/^/  /' "${logs[i]}" >&2 || true
        exit 1
    fi
    terminals+=("${found[@]}")
done

export TARVELIN_DEVICE_LOGS=$logdir TARVELIN_SANDBOX=$runtime

# COMMAND runs in the background so that this script can pass signals on. A non-interactive
# shell gives background commands /dev/null as input and has them ignore INT and QUIT: the
# input is handed over explicitly, and INT and QUIT are put back to their defaults unless this
# script itself was started with them ignored.
ignored=$(awk '$1 == "SigIgn:" { print $2 }' "/proc/$$/status")
restore=()
((0x$ignored & 0x2)) || restore+=(INT)
((0x$ignored & 0x4)) || restore+=(QUIT)
reset_signals=(env)
if ((${#restore[@]} > 0)); then
    reset_signals+=("--default-signal=$(IFS=,; printf '%s' "${restore[*]}")")
fi

unshare -m --propagation private -- "${reset_signals[@]}" bash -c \
    "set -euo pipefail; $(declare -f enter_sandbox); enter_sandbox \"\$@\"" enter_sandbox \
    "$runtime/dev" "$runtime/mnt-ns" "${#terminals[@]}" "${terminals[@]}" "$@" <&0 &
child=$!
# Namespace inode numbers are reused once a namespace is gone: holding the sandbox's namespace
# open keeps its number its own until the clean-up has looked for what runs in it.
# COMMAND starts only once that is done.
while [[ ! -s $runtime/mnt-ns ]] && kill -0 "$child" 2>/dev/null; do sleep 0.02; done
if [[ -s $runtime/mnt-ns ]]; then
    if { exec {ns_fd}<"/proc/$child/ns/mnt"; } 2>/dev/null &&
        [[ "$(stat -L -c %i "/proc/self/fd/$ns_fd")" == "$(tr -dc 0-9 <"$runtime/mnt-ns")" ]]; then
        pinned=1
    fi
    # shellcheck disable=SC2016 # $1 is the inner shell's
    timeout 5 sh -c 'echo go >"$1"' sh "$runtime/pinned" || true # unless the sandbox died meanwhile
fi
status=0
wait "$child" || status=$?
while kill -0 "$child" 2>/dev/null; do
    status=0
    wait "$child" || status=$?
done
child=
if [[ ! -s $runtime/mnt-ns ]]; then
    say "the sandbox could not be set up (status $status)"
    status=1
fi
exit "$status"
