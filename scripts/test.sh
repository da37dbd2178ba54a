#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh                 plain build in build/
#   QV2_SANITIZE=address scripts/test.sh   AddressSanitizer + UBSan in build-asan/
#   QV2_SANITIZE=thread scripts/test.sh    ThreadSanitizer in build-tsan/
# QV2_CMAKE_ARGS adds configure options, e.g. -DQV2_WITH_QT=OFF.
# QV2_SOAK_SECONDS sets the length of the soak test (120 s plain, 30 s under a sanitizer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

sanitize=${QV2_SANITIZE:-}
build_dir=build${sanitize:+-$sanitize}
# The soak runs two minutes in the plain build; the sanitizer builds, several times slower,
# soak for half a minute unless told otherwise.
if [ -n "$sanitize" ]; then
    export QV2_SOAK_SECONDS=${QV2_SOAK_SECONDS:-30}
fi
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV2_SANITIZE="$sanitize" ${QV2_CMAKE_ARGS:-} >/dev/null
cmake --build "$build_dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
