#!/usr/bin/env bash
# Writes docs/screenshot-windows.png: cross-builds the Windows desktop tool if needed, runs it
# under Wine on a virtual X server with --demo-screenshot (it chooses the built-in controller
# simulator, connects, reads the encoders, prints the fields it shows and saves the window's
# picture), checks the printed fields and converts the picture.
#   scripts/screenshot-windows.sh                       uses build-windows/ (configured here if needed)
#   QV2_WINDOWS_BUILD_DIR=dir scripts/screenshot-windows.sh
#   QV2_SCREENSHOT_OUTPUT=file.png ...                   writes the picture there instead (ctest)
# Wine runs in a prefix of its own, BUILD_DIR/wine-screenshot, made at the first run (slow once).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QV2_WINDOWS_BUILD_DIR:-build-windows}
output=${QV2_SCREENSHOT_OUTPUT:-docs/screenshot-windows.png}

for tool in wine xvfb-run convert x86_64-w64-mingw32-g++-posix; do
    if ! command -v "$tool" >/dev/null; then
        echo "screenshot-windows: $tool is missing (Debian packages: wine, xvfb, imagemagick, mingw-w64)" >&2
        exit 1
    fi
done
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target qv2-encoder
program="$build_dir/src/ui/win32/qv2-encoder.exe"

export WINEPREFIX=${QV2_WINEPREFIX:-$(cd "$build_dir" && pwd)/wine-screenshot}
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every Wine program of this run lives on one X server: the prefix's server starts with it.
in_display() {
    xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "screenshot-windows: making the Wine prefix $WINEPREFIX" >&2
    in_display wineboot -i >/dev/null 2>&1
    wineserver -w
fi
# No window manager runs on the virtual server: Wine draws the title bars itself.
in_display wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
wineserver -w
# "MS Shell Dlg" is Tahoma; Wine's own Tahoma and Marlett (the title bar's buttons) come with
# the Debian package fonts-wine. Without them Wine draws in whatever font it finds.
fonts_dir="$WINEPREFIX/drive_c/windows/Fonts"
for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
    if [ -f "/usr/share/wine/fonts/$font" ] && [ ! -f "$fonts_dir/$font" ]; then
        mkdir -p "$fonts_dir"
        cp "/usr/share/wine/fonts/$font" "$fonts_dir/"
    fi
done
[ -f "$fonts_dir/tahoma.ttf" ] || echo "screenshot-windows: Tahoma is missing (Debian package fonts-wine): the picture shows another font" >&2

picture="$work/screenshot.bmp"
fields="$work/fields.txt"
status=0
# Wine sees the Unix root as drive Z:.
in_display wine "$program" --demo-screenshot "Z:${picture//\//\\}" >"$fields" || status=$?
wineserver -w
tr -d '\r' <"$fields" >"$fields.unix"
if [ "$status" -ne 0 ] || [ ! -s "$picture" ]; then
    echo "screenshot-windows: the run failed (exit status $status)" >&2
    exit 1
fi

# The device fields hold numbers, the positions counts, arcseconds and signed d:m:s.
problems=0
check() {  # id pattern
    if ! grep -Eq "^$1=$2\$" "$fields.unix"; then
        echo "screenshot-windows: field $1 is \"$(sed -n "s/^$1=//p" "$fields.unix")\", expected $2" >&2
        problems=$((problems + 1))
    fi
}
for id in 300 301 303 304 306 400 401 403 404 406 503 504 603 604; do check "$id" '[0-9]+'; done
for id in 505 605; do check "$id" '[+-][0-9]+:[0-5][0-9]:[0-5][0-9]'; done
[ "$problems" -eq 0 ] || exit 1
sed 's/^/screenshot-windows: /' "$fields.unix"

mkdir -p "$(dirname "$output")"
# No time stamps in the file: the same picture gives the same bytes.
convert "$picture" -strip -define png:exclude-chunks=date,time "$output"
echo "screenshot-windows: wrote $output"
