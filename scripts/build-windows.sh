#!/usr/bin/env bash
# build-windows.sh [STAGE...]: builds the Windows version of the tool on Debian 12.
#   deps       installs the MinGW-w64 cross compilers, NSIS and zip (as root, or via sudo)
#   qt         cross-builds a static Qt 5.15.8 (Core, Gui, Widgets, SerialPort) once
#   tool       cross-builds the programs with that Qt
#   packages   the portable zip and the NSIS installer, into dist/
# With no stage, all four, each skipped when its result is already there and up to date.
#
# Settings (environment):
#   TARVELIN_WIN_QT       Qt's install prefix (default: ~/.cache/tarvelin-wifi/qt-5.15.8-mingw64-static)
#   TARVELIN_QT_SOURCES   folder with the source archives listed in scripts/qt-sources.sha256
#                         (default: ../shared/third_party beside the project when it exists,
#                         else downloaded into ~/.cache/tarvelin-wifi/sources and checked)
#   TARVELIN_WIN_BUILD    the tool's build folder (default: build-windows/ in the repository)
#   TARVELIN_DIST         where the packages go (default: dist/ in the repository)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/tarvelin-wifi
qt_version=5.15.8
qt_prefix=${TARVELIN_WIN_QT:-$cache/qt-$qt_version-mingw64-static}
win_build=${TARVELIN_WIN_BUILD:-$root/build-windows}
dist=${TARVELIN_DIST:-$root/dist}
triplet=x86_64-w64-mingw32
jobs=$(nproc)

if [[ -n ${TARVELIN_QT_SOURCES:-} ]]; then
    sources=$TARVELIN_QT_SOURCES
elif [[ -d $root/../shared/third_party ]]; then
    sources=$(cd "$root/../shared/third_party" && pwd)
else
    sources=$cache/sources
fi

qtbase_orig=qtbase-opensource-src_$qt_version+dfsg.orig.tar.xz
qtbase_debian=qtbase-opensource-src_$qt_version+dfsg-11+deb12u3.debian.tar.xz
serialport_archive=qtserialport-v$qt_version-lts-lgpl.tar.xz
# Qt Serial Port has no archive on Debian's mirrors that these machines can reach, and Qt ships
# no tarball of this tag: elsewhere it comes from Qt's repository, checked by its commit.
serialport_repo=https://code.qt.io/qt/qtserialport.git
serialport_tag=v$qt_version-lts-lgpl
serialport_commit=e2851096dc6f6a7cfa635d69ea950b382e3658ab
debian_pool=https://deb.debian.org/debian/pool/main/q/qtbase-opensource-src

say() { echo "== $*" >&2; }

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

stage_deps() {
    # The -posix compilers: Qt and std::thread need the posix thread model.
    # build-essential: qmake and the Qt tools that run during the build are built for this machine.
    local packages=(build-essential patch g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        mingw-w64-x86-64-dev cmake ninja-build make perl xz-utils nsis git ca-certificates curl) missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    say "installing: ${missing[*]}"
    as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# fetch_sources: makes sure $sources holds the three archives, downloading what is missing
# (only into the cache, never into a folder that was given), and checks them, once a run.
sources_checked=0
fetch_sources() {
    ((sources_checked == 0)) || return 0
    sources_checked=1
    local sums=$root/scripts/qt-sources.sha256
    if [[ ! -f $sources/$qtbase_orig || ! -f $sources/$qtbase_debian || ! -f $sources/$serialport_archive ]]; then
        [[ $sources == "$cache/sources" ]] || { echo "missing Qt sources in $sources" >&2; exit 1; }
        mkdir -p "$sources"
        local f
        for f in "$qtbase_orig" "$qtbase_debian"; do
            [[ -f $sources/$f ]] || { say "downloading $f"; curl -fL --retry 3 -o "$sources/$f.part" "$debian_pool/$f" && mv "$sources/$f.part" "$sources/$f"; }
        done
        if [[ ! -f $sources/$serialport_archive ]]; then
            say "fetching Qt Serial Port $serialport_tag"
            local tmp
            tmp=$(mktemp -d)
            git clone -q --depth 1 --branch "$serialport_tag" "$serialport_repo" "$tmp/repo"
            [[ $(git -C "$tmp/repo" rev-parse HEAD) == "$serialport_commit" ]] ||
                { echo "Qt Serial Port's tag $serialport_tag is not commit $serialport_commit" >&2; exit 1; }
            git -C "$tmp/repo" archive --prefix="qtserialport-$qt_version/" HEAD | xz -T0 >"$tmp/$serialport_archive"
            mv "$tmp/$serialport_archive" "$sources/"
            rm -rf -- "$tmp"
            # An archive made here differs byte for byte from the kept one; the commit checked it.
            (cd "$sources" && sha256sum "$serialport_archive" >"$serialport_archive.sha256")
        fi
    fi
    say "checking the Qt sources in $sources"
    (cd "$sources" && if [[ -f $serialport_archive.sha256 ]]; then
        grep -v " $serialport_archive\$" "$sums" | sha256sum --quiet -c - && sha256sum --quiet -c "$serialport_archive.sha256"
    else
        sha256sum --quiet -c "$sums"
    fi)
    # A copy in the cache serves later runs from a clone that has no third_party folder beside it.
    if [[ $sources != "$cache/sources" ]]; then
        mkdir -p "$cache/sources"
        cp -u "$sources/$qtbase_orig" "$sources/$qtbase_debian" "$sources/$serialport_archive" "$cache/sources/"
    fi
}

# The configuration that the tool needs and nothing more: a static Qt with the MinGW runtime
# linked in, the Windows platform plugin, no OpenGL, D-Bus, SQL, network or XML. Debian's
# "dfsg" tarball has no wintab sources, hence no tablet events.
qt_configure=(-release -opensource -confirm-license -static -static-runtime
    -platform linux-g++ -xplatform win32-g++ -device-option "CROSS_COMPILE=$triplet-"
    -nomake examples -nomake tests -no-opengl -no-dbus -no-openssl -no-icu -no-fontconfig -no-freetype
    -no-sql-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-ibase -no-sql-oci -no-sql-db2
    -no-sql-sqlite2 -no-sql-tds -no-feature-sql -no-feature-network -no-feature-xml
    -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-harfbuzz -no-feature-tabletevent -no-direct2d)

# A stamp in the prefix records what it was built from; a prefix without it (an interrupted
# build) or with another recipe is built again.
qt_recipe() {
    {
        echo "$qt_version"
        printf '%s\n' "${qt_configure[@]}"
        cat "$root/scripts/qt-sources.sha256"
    } | sha256sum | cut -d' ' -f1
}

stage_qt() {
    local stamp=$qt_prefix/.tarvelin-qt
    if [[ -f $stamp && $(cat "$stamp") == "$(qt_recipe)" ]]; then
        say "Qt for Windows: $qt_prefix (cached)"
        return 0
    fi
    # A prefix without the stamp that holds a Qt is someone's own build (of a changed Qt, say):
    # it is used as it is, and never removed.
    if [[ ! -f $stamp && -f $qt_prefix/lib/cmake/Qt5/Qt5Config.cmake ]]; then
        say "Qt for Windows: $qt_prefix (a Qt of your own, used as it is)"
        return 0
    fi
    if [[ -d $qt_prefix && ! -f $stamp && -n $(ls -A "$qt_prefix") ]]; then
        echo "$qt_prefix holds something that is not a Qt built here: not touching it" >&2
        exit 1
    fi
    # Qt's mkspec calls the compilers without suffix; Debian points those at one thread model.
    [[ $(readlink -f "$(command -v $triplet-g++)") == *-posix ]] || {
        echo "$triplet-g++ is not the posix compiler: update-alternatives --set $triplet-g++ /usr/bin/$triplet-g++-posix (and gcc)" >&2
        exit 1
    }
    fetch_sources
    local work=$cache/qt-build
    rm -rf -- "$work" "$qt_prefix"
    mkdir -p "$work"
    say "unpacking Qt Base $qt_version"
    tar -C "$work" -xf "$sources/$qtbase_orig"
    local src
    src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase*')
    # Debian's backported fixes (security fixes among them), not its Linux-specific patches.
    tar -C "$work" -xf "$sources/$qtbase_debian" debian/patches
    local patch
    while read -r patch; do
        [[ -z $patch ]] && break
        [[ $patch == \#* ]] && continue
        patch -s -d "$src" -p1 <"$work/debian/patches/$patch"
    done < <(sed -n '/^# Backported from upstream/,$p' "$work/debian/patches/series" | tail -n +2)
    # Without a .git folder, qmake would not run syncqt for the module headers.
    mkdir -p "$src/.git"

    say "configuring Qt for $triplet (a few minutes)"
    mkdir -p "$work/build"
    (cd "$work/build" && "$src/configure" -prefix "$qt_prefix" "${qt_configure[@]}") >"$work/configure.log" 2>&1 ||
        { tail -n 40 "$work/configure.log" >&2; exit 1; }
    say "building Qt Base (about half an hour on two cores; log: $work/make.log)"
    make -C "$work/build" -j"$jobs" >"$work/make.log" 2>&1 || { tail -n 40 "$work/make.log" >&2; exit 1; }
    # The build leaves files newer than the Makefiles that depend on them, so "make install" would
    # run qmake again, rewrite qconfig.h and rebuild everything: the Makefiles stay as they are.
    find "$work/build" -name 'Makefile*' -exec touch {} +
    make -C "$work/build" install >>"$work/make.log" 2>&1 ||
        { tail -n 40 "$work/make.log" >&2; exit 1; }

    say "building Qt Serial Port $qt_version"
    tar -C "$work" -xf "$sources/$serialport_archive"
    mkdir -p "$work/qtserialport-$qt_version/.git"
    (cd "$work/qtserialport-$qt_version" && "$qt_prefix/bin/qmake" qtserialport.pro && make -j"$jobs" && make install) \
        >"$work/serialport.log" 2>&1 || { tail -n 40 "$work/serialport.log" >&2; exit 1; }

    qt_recipe >"$stamp"
    rm -rf -- "$work"
    say "Qt for Windows installed in $qt_prefix"
}

# gather_licenses DIR: Qt's licences and those of the libraries built into this configuration
# of it, out of the source archives, for the packages.
gather_licenses() {
    local out=$1
    [[ -f $out/LICENSE.LGPL3 ]] && return 0
    fetch_sources
    local tmp
    tmp=$(mktemp -d)
    local files=(LICENSE.LGPL3 LICENSE.GPL3 LICENSE.GPL2) third=(double-conversion/LICENSE easing/LICENSE
        freebsd/LICENSE harfbuzz-ng/COPYING icc/LICENSE.txt libpng/LICENSE md4c/LICENSE.md pcre2/LICENCE
        pcre2/LICENCE-SLJIT rfc6234/LICENSE sha3/BRG_ENDIAN_LICENSE sha3/CC0_LICENSE tinycbor/LICENSE zlib/LICENSE)
    local top=qtbase-everywhere-src-$qt_version f
    for f in "${third[@]}"; do
        files+=("src/3rdparty/$f")
        [[ " ${files[*]} " == *" src/3rdparty/${f%%/*}/qt_attribution.json "* ]] ||
            files+=("src/3rdparty/${f%%/*}/qt_attribution.json")
    done
    tar -C "$tmp" -xf "$sources/$qtbase_orig" "${files[@]/#/$top/}"
    mkdir -p "$out/3rdparty"
    cp "$tmp/$top"/LICENSE.* "$out/"
    cp -r "$tmp/$top"/src/3rdparty/* "$out/3rdparty/"
    rm -rf -- "$tmp"
}

stage_tool() {
    [[ -f $qt_prefix/lib/cmake/Qt5/Qt5Config.cmake ]] ||
        { echo "no Qt for Windows in $qt_prefix: run the qt stage first" >&2; exit 1; }
    gather_licenses "$win_build/qt-licenses"
    say "building the programs for Windows in $win_build"
    cmake -S "$root" -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt_prefix" \
        -DTARVELIN_QT_LICENSES="$win_build/qt-licenses" >/dev/null
    cmake --build "$win_build" --parallel "$jobs"
}

stage_packages() {
    fetch_sources
    say "packaging into $dist"
    rm -rf -- "$win_build/cpack"
    (cd "$win_build" && cpack -B "$win_build/cpack" >"$win_build/cpack.log" 2>&1) ||
        { tail -n 40 "$win_build/cpack.log" >&2; exit 1; }
    mkdir -p "$dist/qt-sources"
    rm -f -- "$dist"/tarvelin-wifi-*-win64.zip "$dist"/tarvelin-wifi-*-win64.exe
    cp "$win_build"/cpack/tarvelin-wifi-*-win64.zip "$win_build"/cpack/tarvelin-wifi-*-win64.exe "$dist/"
    # The LGPL asks that Qt's sources go with the programs built from them.
    cp -u "$sources/$qtbase_orig" "$sources/$qtbase_debian" "$sources/$serialport_archive" "$dist/qt-sources/"
    ls -1 "$dist"/tarvelin-wifi-*-win64.* >&2
}

stages=("$@")
[[ ${#stages[@]} -gt 0 ]] || stages=(deps qt tool packages)
for s in "${stages[@]}"; do
    case $s in
    deps) stage_deps ;;
    qt) stage_qt ;;
    tool) stage_tool ;;
    packages) stage_packages ;;
    *) echo "unknown stage: $s (deps, qt, tool, packages)" >&2; exit 2 ;;
    esac
done
