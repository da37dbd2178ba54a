#!/usr/bin/env bash
# The Debian package end to end: build it (scripts/package.sh), check that `cmake --install`
# into a scratch folder installs every file, lint it, install it with dpkg, run the installed
# programs (--version, the desktop entry and AppStream record, a session of the installed
# command-line tool against the installed simulator), then remove it again.
# Needs root (dpkg -i); run by .ci/run after the plain test suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$(date +%s%N)

if [ "$(id -u)" -ne 0 ]; then
    echo "package_test: dpkg -i needs root" >&2
    exit 1
fi
# Never replace or remove an installation this test did not make.
if dpkg-query -W -f='${db:Status-Status}' qv2-encoder 2>/dev/null | grep -qx installed; then
    echo "package_test: qv2-encoder is installed already; remove it first (dpkg -r qv2-encoder)" >&2
    exit 1
fi

deb=$(scripts/package.sh | tail -1)
build_dir=${QV2_BUILD_DIR:-build}
version=$(dpkg-deb -f "$deb" Version)
echo "package_test: $deb ($(stat -c %s "$deb") bytes), version $version"

scratch=$(mktemp -d)
simulator_pid=""
cleanup() {
    [ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null || true
    rm -rf "$scratch"
    if dpkg-query -W -f='${db:Status-Status}' qv2-encoder 2>/dev/null | grep -qx installed; then
        dpkg -r qv2-encoder >/dev/null || true
    fi
}
trap cleanup EXIT

# Every file, installed by hand and in the package alike.
expected_files=(
    bin/qv2-encoder bin/qv2-encoder-cli bin/qv4-simulator
    share/applications/io.github.qv2_encoder.QV2Encoder.desktop
    share/icons/hicolor/scalable/apps/qv2-encoder.svg
    share/metainfo/io.github.qv2_encoder.QV2Encoder.metainfo.xml
    share/man/man1/qv2-encoder.1.gz share/man/man1/qv2-encoder-cli.1.gz share/man/man1/qv4-simulator.1.gz
    share/bash-completion/completions/qv2-encoder-cli
    share/doc/qv2-encoder/examples/60-qv4-controller.rules
    share/doc/qv2-encoder/README.md share/doc/qv2-encoder/copyright share/doc/qv2-encoder/changelog.gz
)
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/deb-files"
for file in "${expected_files[@]}"; do
    [ -f "$scratch/prefix/$file" ] || { echo "package_test: cmake --install did not install $file" >&2; exit 1; }
    grep -qx "./usr/$file" "$scratch/deb-files" || { echo "package_test: the package lacks /usr/$file" >&2; exit 1; }
done

# Lint: errors fail the test; warnings are shown (none at the time of writing; the
# hardening and .comment notes of `lintian -I` are left to the build flags).
lintian --fail-on error "$deb"

dpkg -i "$deb" >/dev/null
for program in qv2-encoder qv2-encoder-cli qv4-simulator; do
    out=$("/usr/bin/$program" --version)
    [ "$out" = "$program ${version%%-*}" ] || { echo "package_test: $program --version said '$out'" >&2; exit 1; }
done
zcat /usr/share/man/man1/qv2-encoder-cli.1.gz | grep -q '^\.SS find-format' ||
    { echo "package_test: the man page lacks the commands' help" >&2; exit 1; }
bash -n /usr/share/bash-completion/completions/qv2-encoder-cli
desktop-file-validate /usr/share/applications/io.github.qv2_encoder.QV2Encoder.desktop
appstreamcli validate --no-net --pedantic /usr/share/metainfo/io.github.qv2_encoder.QV2Encoder.metainfo.xml >/dev/null ||
    appstreamcli validate --no-net /usr/share/metainfo/io.github.qv2_encoder.QV2Encoder.metainfo.xml

# A session: the installed simulator prints its pseudo-terminal's path first.
/usr/bin/qv4-simulator >"$scratch/simulator.out" 2>"$scratch/simulator.err" &
simulator_pid=$!
for _ in $(seq 50); do
    pty=$(head -1 "$scratch/simulator.out")
    [ -n "$pty" ] && break
    sleep 0.1
done
[ -c "${pty:-}" ] || { echo "package_test: the simulator printed no device" >&2; exit 1; }
info=$(/usr/bin/qv2-encoder-cli --port "$pty" --json info 2>"$scratch/cli.err") ||
    { echo "package_test: qv2-encoder-cli info failed:" >&2; cat "$scratch/cli.err" >&2; exit 1; }
grep -q '"counts_per_rev"' <<<"$info" || { echo "package_test: info said '$info'" >&2; exit 1; }
kill "$simulator_pid"
wait "$simulator_pid" || true
simulator_pid=""

dpkg -r qv2-encoder >/dev/null
[ ! -e /usr/bin/qv2-encoder-cli ] || { echo "package_test: dpkg -r left /usr/bin/qv2-encoder-cli" >&2; exit 1; }
echo "package_test: passed in $((($(date +%s%N) - started) / 1000000)) ms"
