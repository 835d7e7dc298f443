#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export TARVELIN_BUILD_DIR=${TARVELIN_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh" --test
bash "$root/scripts/build.sh"
cd "$TARVELIN_BUILD_DIR"
ctest --output-on-failure --timeout 600
