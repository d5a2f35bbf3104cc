#!/usr/bin/env bash
# A long campaign of one fuzz target, by hand: WORKERS processes (libFuzzer's fork mode) for SECONDS at
# the lowest priority, stopping at the first crash, time-out (10 s per input) or allocation over 1 GiB.
# New inputs are kept in <build>/campaign/<target>/corpus and seed the next campaign; findings go to
# <build>/campaign/<target>/findings/. Seeds: fuzz/corpus/<target>, fuzz/regressions/<target>, and for
# the description target the files of ../shared/genicam-xml (plain and zipped) when that folder exists.
# Usage: fuzz-campaign.sh TARGET WORKERS SECONDS [BUILD_DIR]   (BUILD_DIR default build-fuzz)
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
usage="usage: fuzz-campaign.sh TARGET WORKERS SECONDS [BUILD_DIR]"
target="${1:?$usage}"
workers="${2:?$usage}"
seconds="${3:?$usage}"
build="${4:-$top/build-fuzz}"
program="$build/fuzz/fuzz_$target"
[ -x "$program" ] || { echo "fuzz-campaign: no $program (build the fuzz_targets target of a fuzz tree)" >&2; exit 1; }
work="$build/campaign/$target"
mkdir -p "$work/corpus" "$work/findings"

seeds=()
for d in "$top/fuzz/corpus/$target" "$top/fuzz/regressions/$target"; do
    [ -d "$d" ] && seeds+=("$d")
done
if [ "$target" = genicam_xml ] && python3 "$top/fuzz/make-corpus.py" --shared "$work/shared-seeds" 2>/dev/null; then
    seeds+=("$work/shared-seeds")
fi

# the first directory is the one new inputs go to; the seed folders are only read
nice -n 19 "$program" -fork="$workers" -ignore_crashes=0 -max_total_time="$seconds" -timeout=10 \
    -malloc_limit_mb=1024 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
    -dict="$top/fuzz/genicam.dict" "$work/corpus" "${seeds[@]}" >"$work/log" 2>&1
rc=$?
# fork mode reports its progress in lines "#N: cov: C ft: F corp: ..."; the last one is the total
last="$(grep -E '^#[0-9]+: cov:' "$work/log" | tail -n 1)"
echo "fuzz-campaign: $target rc=$rc after ${seconds} s with $workers workers: ${last:-no progress line}"
echo "fuzz-campaign: corpus $(find "$work/corpus" -type f | wc -l) inputs; log $work/log"
[ "$rc" = 0 ] || { echo "fuzz-campaign: findings in $work/findings:" >&2; ls "$work/findings" >&2; }
exit "$rc"
