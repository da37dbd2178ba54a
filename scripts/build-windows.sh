#!/usr/bin/env bash
# Cross-builds the Windows programs and their test programs into build-windows/ with
# mingw-w64 (cmake/mingw-w64-x86_64.cmake), then makes the packages a Windows user installs:
# the NSIS installer and the zip, in build-windows/package/ (scripts/package-windows.sh).
# Installs nothing itself beyond what scripts/install-deps.sh installs. QV2_CMAKE_ARGS adds
# configure options.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build_dir=build-windows
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV2_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
scripts/package-windows.sh "$build_dir"
