#!/usr/bin/env bash
# The Windows command-line tool against a controller on a real COM port: Wine's COM12 is the
# pseudo-terminal of a Linux qv4-simulator. Each command runs twice, once with the Linux tool
# and once with the Windows tool, each against a simulator of its own that starts alike; the
# results on standard output, the exit statuses and the host frames (from --trace) must be
# the same. Goto targets follow the sky, which turns between the two runs: their right
# ascension may differ by a few steps, everything else of them must not.
#   tests/windows/cli_over_com_port.sh NATIVE_BUILD WINDOWS_BUILD     (WINEPREFIX set)
set -euo pipefail

native=${1:?native build folder}
windows=${2:?Windows build folder}
: "${WINEPREFIX:?a Wine prefix}"
export WINEDEBUG=-all

simulator="$native/src/qv4-simulator"
linux_cli="$native/src/qv2-encoder-cli"
windows_cli="$windows/src/qv2-encoder-cli.exe"
com_port=COM12
work=$(mktemp -d)
simulator_pid=
finish() {
    [ -n "$simulator_pid" ] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/${com_port,,}"
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "cli-over-com-port: $*" >&2
    exit 1
}

# A fresh simulator; its pseudo-terminal in $pty and behind COM12.
start_simulator() {
    local name=$1
    "$simulator" --settings "$work/$name.settings" >"$work/$name.sim" 2>"$work/$name.sim.err" &
    simulator_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/$name.sim" ] && break
        sleep 0.05
    done
    pty=$(head -n 1 "$work/$name.sim")
    [ -c "$pty" ] || fail "the simulator did not start: $(cat "$work/$name.sim.err")"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/${com_port,,}"
}

stop_simulator() {
    kill "$simulator_pid" && wait "$simulator_pid" 2>/dev/null || true
    simulator_pid=
}

# Runs one tool ($1: linux or windows) with the command line that follows; keeps its
# standard output, its host frames without their times, and its exit status.
run_tool() {
    local tool=$1 && shift
    local name="$tool-$step"
    start_simulator "$name"
    local status=0
    if [ "$tool" = linux ]; then
        "$linux_cli" --port "$pty" --trace "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    else
        wine "$windows_cli" --port "$com_port" --trace "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    fi
    stop_simulator
    # Readings carry the UTC time they were taken: the two runs' times differ by design.
    tr -d '\r' <"$work/$name.out" | sed -E 's/"utc":"[^"]*"/"utc":"(time)"/g' >"$work/$name.result"
    echo "exit $status" >>"$work/$name.result"
    tr -d '\r' <"$work/$name.err" | sed -n 's/^ *[0-9]* ms TX //p' >"$work/$name.frames"
    [ -s "$work/$name.frames" ] || fail "$step: the $tool tool sent no frame: $(cat "$work/$name.err")"
}

# The goto frames (AA 0B 25 01 C0, RA, Dec) of the two runs: right ascension within
# `tolerance` steps, everything else equal.
frames_match_but_ra() {
    python3 - "$1" "$2" <<'EOF'
import sys
tolerance = 5000  # steps: at 2400000 microsteps a turn, about three minutes of sky
a, b = (open(p).read().split("\n") for p in sys.argv[1:3])
if len(a) != len(b):
    sys.exit(1)
def value(hex_bytes):
    return int.from_bytes(bytes.fromhex("".join(hex_bytes)), "little", signed=True)
for x, y in zip(a, b):
    if x == y:
        continue
    fx, fy = x.split(), y.split()
    if fx[:5] != ["AA", "0B", "25", "01", "C0"] or fy[:5] != fx[:5] or len(fx) != 13 or len(fy) != 13:
        sys.exit(1)
    if fx[9:] != fy[9:] or abs(value(fx[5:9]) - value(fy[5:9])) > tolerance:
        sys.exit(1)
EOF
}

compare() {
    local frames_rule=${1:-exact}
    diff -u "$work/linux-$step.result" "$work/windows-$step.result" >&2 ||
        fail "$step: the Windows tool's result differs from the Linux tool's"
    if [ "$frames_rule" = exact ]; then
        diff -u "$work/linux-$step.frames" "$work/windows-$step.frames" >&2 ||
            fail "$step: the Windows tool sent other frames"
    else
        frames_match_but_ra "$work/linux-$step.frames" "$work/windows-$step.frames" || {
            diff -u "$work/linux-$step.frames" "$work/windows-$step.frames" >&2
            fail "$step: the Windows tool sent other frames"
        }
    fi
    echo "cli-over-com-port: $step: same result and frames ($(wc -l <"$work/linux-$step.frames") frames)" >&2
}

both() {
    step=$1 && shift
    run_tool linux "$@"
    run_tool windows "$@"
}

both info --json info
compare
both read --json read --count 2 --interval 0.2
compare
both move move east --speed 20 --for 1
compare
both calibrate --json calibrate --ra-reverse on --ra-offset 123456 --dec-offset 4294967295
compare
both store store
compare

# A target near where the mount starts, on the side it starts on: no meridian question, a
# short slew, and both passes.
lst=$("$linux_cli" --json lst | python3 -c 'import json, sys; print(json.load(sys.stdin)["lst_hours"])')
ra=$(python3 -c "print('%.4f' % (($lst - 6) % 24))")
both goto goto "$ra" 89 --flip no
compare ra-tolerance
grep -q "Positioned on RA" "$work/linux-goto.result" || fail "goto: the Linux tool did not position"
