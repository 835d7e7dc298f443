#!/usr/bin/env bash
# check-style.sh BUILD_DIR: the C++ sources satisfy .clang-format, and the product's own
# sources satisfy .clang-tidy (with the compile commands of BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1
cd "$root"

mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find src File_ui emulator tests bench tools fuzz -name '*.cpp' -o -name '*.h')
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: ${#sources[@]} files clean"

# The command line's Windows file is left to the Windows build, for want of its headers here.
mapfile -t product < <(ls src/*.cpp src/*/*.cpp File_ui/*.cpp emulator/*.cpp cli/*.cpp | grep -v '_windows\.cpp$')
if ! report=$(clang-tidy -p "$build" --quiet "${product[@]}" 2>&1); then
    grep -v -E '^[0-9]+ warnings? generated\.$' <<<"$report"
    exit 1
fi
echo "clang-tidy: ${#product[@]} files clean"
