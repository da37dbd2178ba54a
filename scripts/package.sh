#!/usr/bin/env bash
# Builds the Debian package from the plain build (build/, or QV2_BUILD_DIR) and prints its
# path on the last line. The programs, their man pages and the changelog are built first;
# CPack installs them under /usr into the package, and dpkg-shlibdeps computes the
# shared-library dependencies.
#   scripts/package.sh            -> build/package/qv2-encoder_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${QV2_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# The release date in the AppStream record and the changelog: the last commit's, so that
# building the same sources again gives the same package.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi
# Configure again so that the dates are taken now.
cmake "$build_dir" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target qv2-encoder qv2-encoder-cli qv4-simulator man_pages debian_changelog

mkdir -p "$build_dir/package"
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >/dev/null)
deb=$(ls -t "$build_dir"/package/qv2-encoder_*.deb | head -1)
echo "$deb"
