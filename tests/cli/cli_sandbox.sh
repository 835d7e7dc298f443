#!/usr/bin/env bash
# cli_sandbox.sh SANDBOX EMULATOR CLI: the forms of tarvelin-wifi-cli that scan every serial
# port, in the sandbox of emulated ports (ttyUSB0 silent, ttyUSB1 the device), and the
# production loop with devices plugged in and pulled out one after the other. Exits 77
# (skipped) where the sandbox cannot be made.
set -euo pipefail

if [[ "${1:-}" != --inside ]]; then
    status=0
    bash "$1" --emulator "$2" --device "--mode silent" --device "--mac SCAN0001" \
        -- bash "${BASH_SOURCE[0]}" --inside "$@" || status=$?
    exit "$status"
fi
sandbox=$2 emulator=$3 cli=$4
# shellcheck source=tests/cli/support.sh
source "$(dirname "${BASH_SOURCE[0]}")/support.sh"
logs=$TARVELIN_DEVICE_LOGS
frames() { grep -cE '^RX \[' "$logs/device$1.log" || true; }

# The scan passes over the silent port and finds the device on the second.
run_cli find
expect_status 0 find
expect_out "ttyUSB1 SCAN0001" find
(($(frames 0) == 1)) || fail "find: the silent port was not probed once"
run_cli read --json
expect_out '{"mac_id":"SCAN0001","network":"Casa_Tarvelin","password_set":true,"port":"ttyUSB1"}' "read --json"
# Once a request has found the device, the next ones probe its port alone.
(($(frames 0) == 2)) || fail "read: the silent port was probed $(($(frames 0) - 1)) times, not once"

# --port: the other port never hears a thing, whatever the command.
printf 'senha-da-rede\n' >"$work/password"
before=$(frames 0)
run_cli find --port ttyUSB1
expect_status 0 "find --port"
run_cli read --port ttyUSB1
expect_status 0 "read --port"
input=$work/password
run_cli write --port ttyUSB1 --name "Rede Port" --password-stdin
input=''
expect_status 0 "write --port"
(($(frames 0) == before)) || fail "--port ttyUSB1 wrote to ttyUSB0"

# No device anywhere.
bash "$sandbox" --unplug 1
run_cli find
expect_status 3 "no device"
expect_err_has "no device answered on any serial port" "no device"
bash "$sandbox" --unplug 0
run_cli read
expect_status 3 "no port at all"

# Production: three devices, one after the other, on the first free port; the second keeps
# only four characters of what it is sent and fails verification. The loop goes on after it.
secret='linha-3-segredo'
printf '%s\n' "$secret" >"$work/password"
"$cli" provision --name Linha_3 --password-file "$work/password" --count 3 --log "$work/log.csv" --verbose \
    </dev/null >"$work/out" 2>"$work/err" &
pid=$!
never_seen "$secret" "argv" "/proc/$pid/cmdline"
log_lines() { [[ -f $work/log.csv ]] && (($(wc -l <"$work/log.csv") >= $1 + 1)); }
devices=("0|--mac LINE0001" "0|--mac LINE0002 --store-limit 4" "1|--mac LINE0003")
for i in "${!devices[@]}"; do
    IFS='|' read -r n arguments <<<"${devices[i]}"
    wait_until "provision to wait for device $((i + 1))" grep -qF "waiting for device $((i + 1)) of 3" "$work/err"
    bash "$sandbox" --plug "$n" "$arguments"
    wait_until "the log line of device $((i + 1))" log_lines $((i + 1))
    ((i == 2)) || bash "$sandbox" --unplug "$n"
done
rc=0
wait "$pid" || rc=$?
expect_status 1 "provision with a failing device"

mapfile -t csv <"$work/log.csv"
((${#csv[@]} == 4)) || fail "provision: ${#csv[@]} log lines: $(cat "$work/log.csv")"
[[ ${csv[0]} == "time,port,mac_id,result" ]] || fail "provision: log header ${csv[0]}"
expected=(
    "ttyUSB0,LINE0001,ok"
    'ttyUSB0,LINE0002,"failed: mismatch: the device on ttyUSB0 reports network name ""Linh"" and a different password"'
    "ttyUSB1,LINE0003,ok"
)
for i in 0 1 2; do
    line=${csv[i + 1]}
    [[ ${line%%,*} =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] || fail "provision: time stamp in $line"
    [[ ${line#*,} == "${expected[i]}" ]] || fail "provision: log line $((i + 1)) is $line"
done
[[ $(tail -n 1 "$work/out") == "2 done, 1 failed" ]] || fail "provision: no summary"
never_seen "$secret" "provision" "$work/log.csv" "$work/out" "$work/err"
for n in 0 1; do
    grep -qF "RX [200, 13, 80, 76, 105, 110, 104, 97, 95, 51, 0," "$logs/device$n.log" ||
        fail "provision: ttyUSB$n received no write"
done

echo "cli_sandbox: ok"
