#!/usr/bin/env bash
# Writes docs/screenshot.png: builds the desktop tool if needed, runs it on a virtual X
# server, connects it to the built-in controller simulator, reads the encoders and saves
# the window's picture; then docs/screenshot-positioning.png (the positioning panel),
# docs/screenshot-format-assistant.png (the format assistant's ranking after a run on RA) and
# docs/screenshot-monitor.png (the live monitor while the mount moves west, with the motor
# positions read and a noisy encoder bit that the monitor flags as jumps).
#   scripts/screenshot.sh                       uses build/ (made by scripts/test.sh, or configured here)
#   QV2_BUILD_DIR=build-x scripts/screenshot.sh uses another build directory
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QV2_BUILD_DIR:-build}
output=docs/screenshot.png

if ! command -v xvfb-run >/dev/null; then
    echo "screenshot: xvfb-run is missing; run scripts/install-deps.sh first" >&2
    exit 1
fi
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build_dir" --target qv2-encoder

mkdir -p "$(dirname "$output")"
# The picture must come from a real X server, in the same style on every machine.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_STYLE_OVERRIDE=Fusion
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/src/ui/qt/qv2-encoder" --demo-screenshot "$output"
echo "screenshot: wrote $output, ${output%.png}-positioning.png and ${output%.png}-monitor.png"
