#!/usr/bin/env bash
# The C++ sample in a test network of its own: behind a fake camera it cannot open, it opens the simulator,
# reads and sets its features and takes every frame it asks for through its callback; with no camera at
# all it fails. Prints "N passed, N failed".
set -u -o pipefail
testnet="${1:?usage: grabdemocpp-test.sh TESTNET GVSIM GRABDEMOCPP}"
gvsim="${2:?}"
demo="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/grabdemocpp-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

"$testnet" run --cameras 1 --sims 1 --gvsim "$gvsim" -- "$demo" > "$scratch/mixed" 2>&1
check "exits 0 after grabbing" test $? = 0
check "both cameras are listed" test "$(grep -c '^camera [01]: key ' "$scratch/mixed")" = 2
check "the simulator is opened" grep -q '^camera 1: opened Dadad:' "$scratch/mixed"
check "its features are read" grep -q '^image 640x480, Mono8$' "$scratch/mixed"
check "its frame rate is set" grep -q '^frame rate set to 20.0 fps$' "$scratch/mixed"
check "one line per frame" \
    test "$(grep -cE '^frame +[0-9]+: block id [0-9]+, 640x480, 307200 bytes$' "$scratch/mixed")" = 10
check "the statistics count the frames" grep -qE '^grabbed 10 frame\(s\) in [0-9]+ ms; stream: [0-9]+ received' \
    "$scratch/mixed"

"$testnet" run --cameras 0 -- "$demo" > "$scratch/none" 2>&1
check "no camera: exits non-zero" test $? != 0

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || { for f in mixed none; do echo "--- $f"; cat "$scratch/$f"; done; exit 1; }
