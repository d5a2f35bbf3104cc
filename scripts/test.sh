#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds, and runs every test: unit tests where this runs, net tests inside
# a private test network of fake cameras (made and removed by ctest's fixture), then the unit tests and
# the whole-program tests labelled sanitize again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests built with ThreadSanitizer, and where clang is, each
# parser's fuzz target for a short time. Exits non-zero on any failure.
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build"
asan="$top/build-asan"
tsan="$top/build-tsan"
fuzz="$top/build-fuzz"
jobs="${DADAD_JOBS:-$(nproc)}"  # DADAD_JOBS: fewer parallel jobs on a shared machine

"$top/scripts/install-deps.sh" || exit 1

# ctest's fixture removes the network at the end; this covers an interrupted run
cleanup() { "$top/tools/testnet/testnet" down --state "$build/testnet" 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

configure_and_build() {  # DIR, [--target TARGET], extra cmake options...
    local dir="$1" target=""
    shift
    if [ "${1:-}" = --target ]; then
        target="$2"
        shift 2
    fi
    cmake -S "$top" -B "$dir" -G Ninja -DDADAD_WERROR=ON "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log"; echo "test: configure of $dir failed" >&2; return 1; }
    ninja -C "$dir" -j "$jobs" $target || { echo "test: build in $dir failed" >&2; return 1; }
}

echo "== format check (scripts/format.sh --check)"
"$top/scripts/format.sh" --check
format_rc=$?

mkdir -p "$build" "$asan" "$tsan"
configure_and_build "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
echo "== all tests (unit, and net inside the test network)"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
main_rc=$?

configure_and_build "$asan" -DCMAKE_BUILD_TYPE=Debug -DDADAD_SANITIZE=ON -DDADAD_BENCH=OFF || exit 1
echo "== unit tests, and the programs labelled sanitize, under AddressSanitizer and UndefinedBehaviorSanitizer"
# the sanitize programs make test networks of their own: they need no shared one
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" -j "$jobs" -L '^(unit|sanitize)$' --output-on-failure --timeout 600
asan_rc=$?

configure_and_build "$tsan" --target tsan_tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDADAD_TSAN=ON -DDADAD_BENCH=OFF \
    || exit 1
echo "== concurrency tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$tsan" -j "$jobs" -L tsan --output-on-failure --timeout 600
tsan_rc=$?

# ---- fuzz targets: clang's libFuzzer with ASan and UBSan, a build tree of their own; only where clang is
fuzz_rc=skipped
if command -v clang++ >/dev/null && command -v clang >/dev/null; then
    mkdir -p "$fuzz"
    if configure_and_build "$fuzz" --target fuzz_targets -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDADAD_FUZZ=ON -DDADAD_TESTS=OFF -DDADAD_BENCH=OFF; then
        echo "== fuzz targets, 20 s each"
        "$top/scripts/fuzz.sh" "$fuzz" 20
        fuzz_rc=$?
    else
        fuzz_rc=1
    fi
else
    echo "test: no clang, the fuzz targets are skipped" >&2
fi
# ---- end of the fuzz targets

echo "== summary: format $([ $format_rc = 0 ] && echo passed || echo FAILED)," \
     "all tests $([ $main_rc = 0 ] && echo passed || echo FAILED)," \
     "sanitizer unit tests $([ $asan_rc = 0 ] && echo passed || echo FAILED)," \
     "thread-sanitizer tests $([ $tsan_rc = 0 ] && echo passed || echo FAILED)," \
     "fuzz targets $(case $fuzz_rc in 0) echo passed ;; skipped) echo skipped ;; *) echo FAILED ;; esac)"
[ "$format_rc" = 0 ] && [ "$main_rc" = 0 ] && [ "$asan_rc" = 0 ] && [ "$tsan_rc" = 0 ] && { [ "$fuzz_rc" = 0 ] || [ "$fuzz_rc" = skipped ]; }
