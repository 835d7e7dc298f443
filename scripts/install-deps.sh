#!/usr/bin/env bash
# Installs what building, running and testing the tool need on Debian 12 (as root, or via sudo).
#   install-deps.sh           build and run
#   install-deps.sh --test    also what the tests need (virtual X server, input driver, clang,
#                             a terminal multiplexer, jq and strace for the command line,
#                             bash-completion and man for its completion and manual pages, Qt 6
#                             for the second build, Wine with a window manager for the Windows build,
#                             PostgreSQL, SQLite and their ODBC drivers for the line's record,
#                             unixODBC's libodbc2 for the Windows build's record under Wine, whose
#                             odbc32 loads it by name)
set -euo pipefail

# fonts-liberation: the window's labels ask for Times New Roman, which Liberation Serif matches.
# help2man: the command line's manual page is made from its --help.
# qttools5-dev, qttools5-dev-tools: lrelease and its CMake module, for the station window's translations.
packages=(build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev qttools5-dev qttools5-dev-tools
    fonts-liberation help2man)
if [[ "${1:-}" == "--test" ]]; then
    packages+=(xvfb xauth xdotool x11-utils util-linux procps desktop-file-utils lintian clang libclang-rt-14-dev libx11-dev clang-format clang-tidy
        wine wine64 openbox fonts-dejavu-core binutils tmux jq strace bash-completion man-db
        qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev qt6-l10n-tools
        postgresql-15 odbc-postgresql unixodbc libodbc2 libsqliteodbc libqt5sql5-odbc libqt6sql6-odbc)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
