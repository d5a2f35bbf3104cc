#!/usr/bin/env bash
# The library used as a user uses it: installed into a scratch prefix, the samples are built outside the
# project twice, with find_package(dadad) and with pkg-config, and the find_package build of each sample
# grabs from a simulator in a test network of its own. Prints "N passed, N failed".
# Usage: outside-build-test.sh TESTNET GVSIM BUILD_DIR SOURCE_DIR
set -u -o pipefail
testnet="${1:?usage: outside-build-test.sh TESTNET GVSIM BUILD_DIR SOURCE_DIR}"
gvsim="${2:?}"
build="${3:?}"
source="${4:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/outside-build.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1
check "installs" test $? = 0

# find_package: the samples folder is a project of its own
cmake -S "$source/samples" -B "$scratch/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
    cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1
check "find_package(dadad) builds the samples" test $? = 0

# pkg-config: plain compiler calls, as a Makefile would make them
libdir=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=libdir dadad)
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs dadad)
check "pkg-config knows dadad" test -n "$flags"
# shellcheck disable=SC2086 # the flags are words
"${CC:-cc}" -std=c99 "$source/samples/GrabDemo/GrabDemo.c" $flags -Wl,-rpath,"$libdir" -o "$scratch/GrabDemo" \
    >"$scratch/pkg.log" 2>&1
check "pkg-config builds the C sample" test $? = 0
# shellcheck disable=SC2086
"${CXX:-c++}" -std=c++17 "$source/samples/GrabDemoCpp/GrabDemoCpp.cpp" $flags -Wl,-rpath,"$libdir" \
    -o "$scratch/GrabDemoCpp" >>"$scratch/pkg.log" 2>&1
check "pkg-config builds the C++ sample" test $? = 0

for sample in GrabDemo GrabDemoCpp; do
    "$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" -- "$scratch/cmake/$sample" >"$scratch/$sample.out" 2>&1
    check "$sample of the find_package build exits 0" test $? = 0
    check "$sample of the find_package build grabs 10 frames" grep -q '^grabbed 10 frame(s)' "$scratch/$sample.out"
    check "$sample runs on the installed library" \
        grep -q "$prefix/lib/libdadad.so" < <(ldd "$scratch/cmake/$sample")
done

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || { for f in install.log cmake.log pkg.log GrabDemo.out GrabDemoCpp.out; do echo "--- $f"; cat "$scratch/$f" 2>/dev/null; done; exit 1; }
