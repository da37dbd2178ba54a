#!/usr/bin/env bash
# The desktop tool takes Qt's own options: --help and --version answer with them on the line
# and without a display, -platform reaches Qt (the window starts with no display in the
# environment; an unknown platform is Qt's failure, not a usage error), and words that are
# no one's option are refused with status 2.
#   desktop_options_test.sh QV2_ENCODER
set -uo pipefail
program=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# No display, no platform from the environment: only the command line can choose one.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u QT_STYLE_OVERRIDE "$program" "$@"; }

# arguments | exit status | a line the output must contain
while IFS='|' read -r arguments status text; do
    [ "$arguments" = "(none)" ] && arguments=""
    # shellcheck disable=SC2086
    output=$(run $arguments 2>&1)
    got=$?
    [ "$got" = "$status" ] || fail "qv2-encoder $arguments: exit $got, expected $status"$'\n'"$output"
    grep -qF -- "$text" <<<"$output" || fail "qv2-encoder $arguments: no '$text' in"$'\n'"$output"
done <<'CASES'
-platform offscreen --version|0|qv2-encoder
--platform offscreen -style Fusion --version|0|qv2-encoder
-style Fusion --help|0|-platform NAME
-reverse -style=Fusion --help|0|X11 or Wayland
-platform|2|needs a value
-bogus|2|unexpected argument '-bogus'
ttyUSB0|2|unexpected argument
-platform no-such-platform|1|cannot start the window system
(none)|1|no display
CASES

# With -platform offscreen the window comes up and stays up until it is ended.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
timeout 3 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -platform offscreen -style Fusion -reverse \
    >"$XDG_RUNTIME_DIR/out" 2>&1
got=$?
[ $got -eq 124 ] || fail "qv2-encoder -platform offscreen -style Fusion -reverse: exit $got before the time-out"$'\n'"$(cat "$XDG_RUNTIME_DIR/out")"
rm -rf "$XDG_RUNTIME_DIR"

[ $failures -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "desktop options: all checks passed"
