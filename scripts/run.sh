#!/usr/bin/env bash
# Builds the tool if needed and starts it.
#   with a display:     the desktop tool (qv2-encoder)
#   without a display:  a short session of the command-line tool against the built-in
#                       controller simulator (info, then read), so the tool is seen working
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build_dir=build
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target qv2-encoder qv2-encoder-cli qv4-simulator >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$build_dir/src/ui/qt/qv2-encoder" "$@"
fi

echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): running the command-line tool" >&2
echo "against the built-in controller simulator instead." >&2
echo >&2
cli="$build_dir/src/qv2-encoder-cli"
echo "\$ qv2-encoder-cli --port sim info" >&2
"$cli" --port sim info
echo >&2
echo "\$ qv2-encoder-cli --port sim read" >&2
"$cli" --port sim read
