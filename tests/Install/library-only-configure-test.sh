#!/usr/bin/env bash
# A configure for the library alone (tests, benchmarks, test tools, samples and Java off) needs only what
# libdadad.so links: it succeeds with the test-only packages out of sight (the independent GenICam evaluator,
# GoogleTest, Google Benchmark, OpenCV, the JDK), while the default configure, the control, fails on them.
# Usage: library-only-configure-test.sh SOURCE_DIR
set -u -o pipefail
source="${1:?usage: library-only-configure-test.sh SOURCE_DIR}"
scratch=$(mktemp -d /tmp/library-only.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# pkg-config sees every module of the machine but the test-only ones
mkdir -p "$scratch/pc"
for dir in /usr/lib/x86_64-linux-gnu/pkgconfig /usr/lib/pkgconfig /usr/share/pkgconfig; do
    [ -d "$dir" ] || continue
    for pc in "$dir"/*.pc; do
        case "$(basename "$pc")" in
            aravis-*.pc | gtest*.pc | gmock*.pc | benchmark*.pc | opencv*.pc) ;;
            *) [ -e "$scratch/pc/$(basename "$pc")" ] || ln -s "$pc" "$scratch/pc/" ;;
        esac
    done
done
hidden="/usr/lib/x86_64-linux-gnu/cmake/GTest;/usr/lib/x86_64-linux-gnu/cmake/benchmark;/usr/include/opencv4"
configure() {  # DIR, cmake options...
    local dir="$1"
    shift
    PKG_CONFIG_LIBDIR="$scratch/pc" cmake -S "$source" -B "$scratch/$dir" -G Ninja -DCMAKE_IGNORE_PATH="$hidden" \
        -DDADAD_JAVA_HOME=/nonexistent "$@" >"$scratch/$dir.log" 2>&1
}

fail=0
if configure library -DDADAD_TESTS=OFF -DDADAD_BENCH=OFF -DDADAD_TOOLS=OFF -DDADAD_SAMPLES=OFF -DDADAD_JAVA=OFF; then
    echo "ok   - the library alone configures without the test-only packages"
else
    echo "FAIL - the library alone configures without the test-only packages"
    cat "$scratch/library.log"
    fail=1
fi
if configure all; then
    echo "FAIL - the default configure, with the test-only packages out of sight, fails"
    fail=1
elif grep -q 'aravis-0.8\|JDK 17\|GoogleTest\|OpenCV' "$scratch/all.log"; then
    echo "ok   - the default configure, with the test-only packages out of sight, fails"
else
    echo "FAIL - the default configure fails for another reason"
    cat "$scratch/all.log"
    fail=1
fi
exit "$fail"
