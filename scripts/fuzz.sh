#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, starting from the seeds in fuzz/corpus/.
#   scripts/fuzz.sh                       60 s per target
#   QV2_FUZZ_SECONDS=600 scripts/fuzz.sh  longer runs
#   scripts/fuzz.sh fuzz_protocol         one target only
# The fuzzer works on a scratch copy of the corpus; the repository is not written. A target
# that finds a fault stops with a non-zero status and leaves the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

seconds=${QV2_FUZZ_SECONDS:-60}
build_dir=build-fuzz
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_channel fuzz_protocol fuzz_simulator)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV2_FUZZ=ON -DQV2_WITH_QT=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings="$build_dir/findings"
mkdir -p "$findings"
for target in "${targets[@]}"; do
    corpus="$scratch/$target"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    echo "fuzz: $target for ${seconds} s"
    "$build_dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$corpus" 2>"$scratch/$target.log" || {
        tail -n 60 "$scratch/$target.log" >&2
        echo "fuzz: $target found a fault; the input is in $findings/" >&2
        exit 1
    }
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$scratch/$target.log" | sed "s/^/fuzz: $target /"
    grep -E 'cov: [0-9]+' "$scratch/$target.log" | tail -n 1 | sed "s/^/fuzz: $target /"
done
