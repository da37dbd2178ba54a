#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop tool need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libudev-dev  # the port list: USB adapters, their names and by-id links
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    qt6-base-dev libgl-dev
    qt6-charts-dev libqt6opengl6-dev  # the live monitor's plot (Charts needs the OpenGL module's CMake files)
    nlohmann-json3-dev   # settings backup files
    xvfb xauth
    libqt6svg6   # the window's SVG icon
    qt6-wayland  # the desktop tool on a Wayland desktop without XWayland
    # The Debian package (scripts/package.sh, tests/packaging/package_test.sh): man pages
    # from --help, dpkg-shlibdeps, the package's lint and its desktop entry's and AppStream
    # record's checks.
    help2man dpkg-dev lintian desktop-file-utils appstream
    # The Windows cross build and its runs under Wine (scripts/build-windows.sh,
    # scripts/test-windows.sh); the x86-64 compilers of mingw-w64 with POSIX threads.
    g++-mingw-w64-x86-64-posix wine wine64 googletest
    nsis zip imagemagick
    fonts-wine  # Tahoma and its kin: the dialogs' "MS Shell Dlg" as Windows draws it
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
