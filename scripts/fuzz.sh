#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree (cmake -DDADAD_FUZZ=ON, target fuzz_targets) for a fixed
# time each, several at once on at most half the cores. Fails when a target crashes, spends more than
# 10 s on one input or asks for more than 1 GiB at once. The failing input is left in
# <build>/fuzz-run/<target>/findings/; fixed, it is kept in fuzz/regressions/<target>/.
# Usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}"
seconds="${2:-20}"
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -ge 1 ] || parallel=1
work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work"

run_target() {  # PROGRAM NAME
    local program="$1" name="$2" dirs=()
    mkdir -p "$work/$name/corpus" "$work/$name/findings"
    # new inputs go into the first directory, the run's own; the kept ones are only read
    for d in "$top/fuzz/corpus/$name" "$top/fuzz/regressions/$name"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    "$program" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=1024 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$top/fuzz/genicam.dict" -artifact_prefix="$work/$name/findings/" \
        "$work/$name/corpus" "${dirs[@]}" \
        >"$work/$name.log" 2>&1
    echo $? >"$work/$name.rc"
}

programs=("$build"/fuzz/fuzz_*)
[ -x "${programs[0]}" ] || { echo "fuzz: no fuzz programs in $build/fuzz" >&2; exit 1; }
for program in "${programs[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n
    done
    run_target "$program" "$(basename "$program" | sed 's/^fuzz_//')" &
done
wait

rc=0
for program in "${programs[@]}"; do
    name="$(basename "$program" | sed 's/^fuzz_//')"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log")"
    if [ "$(cat "$work/$name.rc")" = 0 ]; then
        echo "fuzz: $name passed, ${runs:-?} inputs in ${seconds} s"
    else
        echo "fuzz: $name FAILED (findings in $work/$name/findings):" >&2
        tail -n 40 "$work/$name.log" >&2
        rc=1
    fi
done
exit "$rc"
