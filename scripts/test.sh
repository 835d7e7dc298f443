#!/usr/bin/env bash
# Installs what is missing, builds the Windows packages, then builds and runs the tests four ways:
#   $TARVELIN_BUILD_DIR        the normal build: every test, the Windows build's under Wine too
#   $TARVELIN_BUILD_DIR-qt6    built against Qt 6: the in-process tests, the program's and the
#                              command line's end-to-end tests, the manual pages (the packages,
#                              the Windows build and the style check stay with Qt 5)
#   $TARVELIN_BUILD_DIR-asan   everything built with AddressSanitizer + UBSan: every test
#   $TARVELIN_BUILD_DIR-fuzz   Clang with libFuzzer: the fuzz_* tests only
# A failing build stops the script at once. Otherwise every suite runs, and the last two lines
# sum them up; the status is non-zero if any test failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TARVELIN_BUILD_DIR:-$root/build}
export TARVELIN_BUILD_DIR=$build

bash "$root/scripts/install-deps.sh" --test

passed=0 failed=0 summary=()

# suite NAME DIR [ctest arguments]: runs ctest in DIR and adds its figures to the totals.
suite() {
    local name=$1 dir=$2 log
    shift 2
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure --timeout 600 "$@") 2>&1 | tee "$log" || true
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
    rm -f -- "$log"
    if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=$((failed + BASH_REMATCH[1]))
        passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
        summary+=("$name: $line")
    else
        failed=$((failed + 1)) # no summary at all: ctest itself failed
        summary+=("$name: ctest gave no summary")
    fi
}

# The Windows programs and packages (Qt for Windows is built once and cached; see
# build-windows.sh); the normal suite then runs them under Wine as well. TARVELIN_SKIP_WINDOWS=1
# leaves them out.
windows=()
if [[ ${TARVELIN_SKIP_WINDOWS:-} != 1 ]]; then
    echo "== Windows build: ${TARVELIN_DIST:-$root/dist}"
    bash "$root/scripts/build-windows.sh"
    windows=(-DTARVELIN_WINDOWS_DIST="${TARVELIN_DIST:-$root/dist}")
fi

echo "== normal build: $build"
bash "$root/scripts/build.sh" "${windows[@]}"
suite normal "$build"

echo "== Qt 6 build: $build-qt6"
TARVELIN_BUILD_DIR=$build-qt6 bash "$root/scripts/build.sh" -DTARVELIN_QT=6
suite qt6 "$build-qt6" -R '^(tst_.*|sandbox_ports|e2e_.*|cli_.*|manuals)$'

echo "== sanitised build (ASan + UBSan): $build-asan"
TARVELIN_BUILD_DIR=$build-asan bash "$root/scripts/build.sh" -DTARVELIN_SANITIZE=ON
# Leak stacks are unwound in full so that tests/lsan.supp can match them inside the system
# libraries, which are not instrumented; the suppressed leaks are not listed, since the
# end-to-end tests expect nothing on the program's stderr.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    suite asan "$build-asan"

echo "== fuzz build (Clang, libFuzzer): $build-fuzz"
CC=clang CXX=clang++ TARVELIN_BUILD_DIR=$build-fuzz \
    bash "$root/scripts/build.sh" -DTARVELIN_FUZZ=ON fuzz_reply fuzz_frame
suite fuzz "$build-fuzz" -R '^fuzz_' --parallel 2

echo
printf '%s\n' "${summary[@]}"
total=$((passed + failed))
echo "$((total > 0 ? passed * 100 / total : 0))% tests passed, $failed tests failed out of $total"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 && $total -gt 0 ]]
