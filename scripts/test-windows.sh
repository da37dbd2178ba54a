#!/usr/bin/env bash
# Cross-builds everything (scripts/build-windows.sh) and runs, under Wine in one private
# prefix for the whole run: the unit tests through ctest, then the COM-port test against the
# Linux qv4-simulator (built natively in build/), whose pseudo-terminals become the Wine COM
# ports COM12 (a simulator that answers) and COM9 (one that hangs up at its second request),
# and finally the Windows command-line tool through COM12, command by command against the
# Linux tool (tests/windows/cli_over_com_port.sh).
#   QV2_WINEPREFIX   the Wine prefix (default build-windows/wine-prefix, made on first use)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh

export WINEPREFIX=${QV2_WINEPREFIX:-$PWD/build-windows/wine-prefix}
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "test-windows: making the Wine prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
fi

ctest --test-dir build-windows --output-on-failure

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QV2_CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$(nproc)" --target qv4-simulator qv2-encoder-cli

ports_key='HKLM\Software\Wine\Ports'
run_dir=$(mktemp -d)
simulators=()
cleanup() {
    for pid in "${simulators[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for port in COM12 COM9; do
        wine reg delete "$ports_key" /v "$port" /f >/dev/null 2>&1 || true
        rm -f "$WINEPREFIX/dosdevices/${port,,}"
    done
    wineserver -k 2>/dev/null || true
    rm -rf "$run_dir"
}
trap cleanup EXIT

# Starts a simulator with the given options and maps its pseudo-terminal to a COM port.
serve_port() {
    local port=$1 && shift
    local out="$run_dir/$port.out"
    build/src/qv4-simulator "$@" >"$out" 2>"$run_dir/$port.err" &
    simulators+=($!)
    for _ in $(seq 50); do
        [ -s "$out" ] && break
        sleep 0.1
    done
    local pty
    pty=$(head -n 1 "$out")
    [ -c "$pty" ] || { echo "test-windows: the simulator for $port did not start" >&2; exit 1; }
    # Wine's mount manager lists the ports of this key in HARDWARE\DEVICEMAP\SERIALCOMM and
    # makes their dosdevices links when the Wine server starts.
    wine reg add "$ports_key" /v "$port" /d "$pty" /f >/dev/null 2>&1
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/${port,,}"
    echo "test-windows: $port is the simulator on $pty" >&2
}
serve_port COM12
serve_port COM9 --vanish-after 2
# A new Wine server lists the new ports. Started here so that its output goes nowhere: it
# takes a pseudo-terminal it opens as its controlling terminal, and when the vanishing
# simulator hangs up, the SIGHUP makes it print its whole object table.
wineserver -k 2>/dev/null || true
wineserver -p >/dev/null 2>&1

QV2_TEST_COM_PORT=COM12 QV2_TEST_VANISHING_COM_PORT=COM9 wine build-windows/tests/test_com_port.exe

# The whole chain, command by command: the Windows command-line tool, its link and COM port,
# the Linux simulator; the same results and host frames as the Linux tool's.
tests/windows/cli_over_com_port.sh build build-windows
echo "test-windows: all passed" >&2
