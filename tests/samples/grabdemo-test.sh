#!/usr/bin/env bash
# The README's main job in test networks of its own: the sample re-finds a fake camera outside the
# card's subnet by unicast, opens it and grabs every frame it asks for, also when it is the only camera;
# it opens a simulator whose GenICam file is zipped; with no camera at all it fails. Prints "N passed,
# N failed".
set -u -o pipefail
testnet="${1:?usage: grabdemo-test.sh TESTNET GVSIM GRABDEMO}"
gvsim="${2:?}"
demo="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/grabdemo-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# a fake camera first, then the simulator: the fake camera is listed as outside the subnet, found
# again by unicast, opened and grabbed from
"$testnet" run --cameras 1 --sims 1 --gvsim "$gvsim" -- "$demo" > "$scratch/mixed" 2>&1
check "exits 0 after grabbing" test $? = 0
check "both cameras are listed" test "$(grep -c '^camera [01]: key ' "$scratch/mixed")" = 2
check "the fake camera is outside the card's subnet" grep -q '^camera 0: key .*, Invalid On This Interface$' "$scratch/mixed"
check "the fake camera is found by unicast" grep -q '^camera 0: found by unicast at .*, Valid$' "$scratch/mixed"
check "the fake camera is opened" grep -q '^camera 0: opened ' "$scratch/mixed"
check "every frame arrives whole, none lost" grep -q '^grabbed 10 frame(s) in .*, 0 timeout(s), lost 0 frame(s)' "$scratch/mixed"
check "one line per frame" \
    test "$(grep -cE '^frame .*: block id [0-9]+, [0-9]+x[0-9]+, Mono8, [0-9]+ bytes$' "$scratch/mixed")" = 10

# the fake camera alone
"$testnet" run --cameras 1 -- "$demo" > "$scratch/fake" 2>&1
check "the fake camera alone: exits 0" test $? = 0
check "the fake camera alone: grabs" grep -q '^grabbed 10 frame(s) in .*, 0 timeout(s)' "$scratch/fake"

# a zipped GenICam file is unpacked for the description the sample saves
printf 'xml-zip=1\nwidth=320\nheight=200\n' > "$scratch/zip.cfg"
"$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/zip.cfg" -- "$demo" > "$scratch/zip" 2>&1
check "zipped description: exits 0" test $? = 0
check "zipped description: saved" grep -qE '^GenICam description saved to .* \([1-9][0-9]* bytes\)$' "$scratch/zip"
check "zipped description: the simulator's format" \
    grep -q '^frame  1: block id [0-9]*, 320x200, Mono8, 64000 bytes$' "$scratch/zip"

# no camera at all: a failure
"$testnet" run --cameras 0 -- "$demo" > "$scratch/none" 2>&1
check "no camera: exits non-zero" test $? != 0

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || { for f in mixed fake zip none; do echo "--- $f"; cat "$scratch/$f"; done; exit 1; }
