#!/usr/bin/env bash
# station_no_display.sh STATION VERSION: --help and --version where there is no display (a
# terminal over SSH, a package's build, a script): the text on standard output, exit status 0,
# no window system reached (a QApplication without a display aborts). Only these options are
# run: anything else would open the window and list the host's ports.
set -uo pipefail
station=$1 version=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# ARGUMENTS | what standard output must hold (a grep -E pattern over the whole text)
cases=(
    "--version|^tarvelin-wifi-station ${version//./\\.}\$"
    "--help|^Usage: .*tarvelin-wifi-station"
    "-h|--diagnose"
    "--help|--password-file <FILE>"
    # Help wins over the rest of the line, read as it is by the window: no file is opened.
    "--password-file $tmp/none --port ttyUSB0 --help|--port <NAME>"
    "--lang en --version|^tarvelin-wifi-station "
)
for case in "${cases[@]}"; do
    arguments=${case%%|*} expected=${case#*|}
    # shellcheck disable=SC2086 # the arguments are split on purpose
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$station" $arguments >"$tmp/out" 2>"$tmp/err"
    status=$?
    [[ $status -eq 0 ]] || fail "$arguments: exit status $status: $(head -c 300 "$tmp/err")"
    grep -qE -- "$expected" "$tmp/out" || fail "$arguments: no \"$expected\" in: $(head -c 300 "$tmp/out")"
    [[ ! -s $tmp/err ]] || fail "$arguments: wrote to standard error: $(head -c 300 "$tmp/err")"
done
# --version is one line, as scripts read it.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$station" --version >"$tmp/out" 2>/dev/null
[[ $(wc -l <"$tmp/out") -eq 1 ]] || fail "--version: $(wc -l <"$tmp/out") lines"
[[ $failures -eq 0 ]] || exit 1
echo "ok: --help and --version without a display"
