#!/usr/bin/env bash
# Makes the Windows packages from a cross build (see README): an installer made with NSIS and a
# zip with the same files, both into BUILD_DIR/package/:
#   qv2-encoder-VERSION-setup.exe       installs for all users, Start-menu entry, uninstaller
#   qv2-encoder-VERSION-windows-x64.zip the two programs, LICENSE.txt and README.txt
# The version is the CMake project's. Builds the programs first if needed. The simulator program
# stays out: on Windows it cannot serve other programs (both tools have it built in).
#   scripts/package-windows.sh build-windows
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 1 ]; then
    echo "usage: scripts/package-windows.sh BUILD_DIR   (a build configured with cmake/mingw-w64-x86_64.cmake)" >&2
    exit 2
fi
build_dir=${1%/}
cache="$build_dir/CMakeCache.txt"
if [ ! -f "$cache" ]; then
    echo "package-windows: $build_dir is not a configured build (no CMakeCache.txt)" >&2
    exit 1
fi
if ! grep -q '^CMAKE_SYSTEM_NAME:.*=Windows$' "$cache" && ! grep -q 'mingw-w64-x86_64.cmake' "$cache"; then
    echo "package-windows: $build_dir is not a Windows build (configure it with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)" >&2
    exit 1
fi
for tool in makensis zip x86_64-w64-mingw32-strip; do
    if ! command -v "$tool" >/dev/null; then
        echo "package-windows: $tool is missing (Debian packages: nsis, zip, binutils-mingw-w64-x86-64)" >&2
        exit 1
    fi
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$cache")
[ -n "$version" ] || { echo "package-windows: no CMAKE_PROJECT_VERSION in $cache" >&2; exit 1; }

cmake --build "$build_dir" --target qv2-encoder qv2-encoder-cli

programs=(
    "$build_dir/src/ui/win32/qv2-encoder.exe"
    "$build_dir/src/qv2-encoder-cli.exe"
)
for program in "${programs[@]}"; do
    [ -f "$program" ] || { echo "package-windows: $program was not built" >&2; exit 1; }
done

package_dir="$build_dir/package"
name="qv2-encoder-$version"
stage="$package_dir/$name"
rm -rf "$stage"
mkdir -p "$stage"
cp "${programs[@]}" "$stage/"
# The debugging information stays in the build; the packages carry the programs only.
for program in "$stage"/*.exe; do
    x86_64-w64-mingw32-strip --strip-debug "$program"
done
# Text files with Windows line ends, so that Notepad of any age shows them right.
sed 's/$/\r/' LICENSE >"$stage/LICENSE.txt"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"

zip_file="$package_dir/$name-windows-x64.zip"
rm -f "$zip_file"
(cd "$package_dir" && zip -q -X -r "$(basename "$zip_file")" "$name")

setup_file="$package_dir/$name-setup.exe"
makensis -V2 -NOCD \
    -DVERSION="$version" \
    -DSTAGE_DIR="$stage" \
    -DOUT_FILE="$setup_file" \
    -DICON_FILE="src/ui/win32/resources/qv2_encoder.ico" \
    packaging/windows/qv2-encoder.nsi

echo "package-windows: wrote $setup_file"
echo "package-windows: wrote $zip_file"
