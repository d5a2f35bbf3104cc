#!/usr/bin/env bash
# The README's main job in test networks of its own: the sample passes a fake camera it cannot open
# (its subnet mask fits no card), opens a simulator and grabs every frame it asks for, also when the
# camera's GenICam file is zipped; with no camera it can open it fails. Prints "N passed, N failed".
set -u -o pipefail
testnet="${1:?usage: grabdemo-test.sh TESTNET GVSIM GRABDEMO}"
gvsim="${2:?}"
demo="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/grabdemo-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# a fake camera first, then the simulator: the sample goes on to the camera it can open
"$testnet" run --cameras 1 --sims 1 --gvsim "$gvsim" -- "$demo" > "$scratch/mixed" 2>&1
check "exits 0 after grabbing" test $? = 0
check "the fake camera is passed" grep -q '^camera 0: cannot open it' "$scratch/mixed"
check "the simulator is opened" grep -q '^camera 1: opened Dadad:SIM0' "$scratch/mixed"
check "every frame arrives whole, none lost" grep -q '^grabbed 10 frame(s) in .*, 0 timeout(s), lost 0 frame(s)' "$scratch/mixed"
check "one line per frame" \
    test "$(grep -c '^frame .*: block id [0-9]*, 640x480, Mono8, 307200 bytes$' "$scratch/mixed")" = 10

# a zipped GenICam file is unpacked for the node map
printf 'xml-zip=1\nwidth=320\nheight=200\n' > "$scratch/zip.cfg"
"$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/zip.cfg" -- "$demo" > "$scratch/zip" 2>&1
check "zipped description: exits 0" test $? = 0
check "zipped description: downloaded" grep -q '^GenICam description gvsim.zip ' "$scratch/zip"
check "zipped description: the format read through the node map" \
    grep -q '^Width 320, Height 200, PixelFormat Mono8, PayloadSize 64000$' "$scratch/zip"

# nothing it can open: a failure
"$testnet" run --cameras 1 -- "$demo" > "$scratch/none" 2>&1
check "no camera it can open: exits non-zero" test $? != 0

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || { for f in mixed zip none; do echo "--- $f"; cat "$scratch/$f"; done; exit 1; }
