#!/usr/bin/env bash
# The README's main job in test networks of its own: the sample re-finds a fake camera outside the
# card's subnet by unicast, opens it and grabs every frame it asks for, also when it is the only camera;
# it opens a simulator whose GenICam file is zipped and saves its first frame as the picture the simulator
# sent; with no camera at all it fails. Each run has a working directory of its own, where the sample saves
# its frame. Prints "N passed, N failed".
set -u -o pipefail
testnet="${1:?usage: grabdemo-test.sh TESTNET GVSIM GRABDEMO}"
gvsim="${2:?}"
demo="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/grabdemo-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
run() {  # NAME, testnet run arguments...: the sample's output into $scratch/NAME, its files into $scratch/NAME.d
    local name="$1"
    shift
    mkdir -p "$scratch/$name.d"
    (cd "$scratch/$name.d" && "$testnet" run "$@" -- "$demo") > "$scratch/$name" 2>&1
}

# a fake camera first, then the simulator: the fake camera is listed as outside the subnet, found
# again by unicast, opened and grabbed from
run mixed --cameras 1 --sims 1 --gvsim "$gvsim"
check "exits 0 after grabbing" test $? = 0
check "both cameras are listed" test "$(grep -c '^camera [01]: key ' "$scratch/mixed")" = 2
check "the fake camera is outside the card's subnet" grep -q '^camera 0: key .*, Invalid On This Interface$' "$scratch/mixed"
check "the fake camera is found by unicast" grep -q '^camera 0: found by unicast at .*, Valid$' "$scratch/mixed"
check "the fake camera is opened" grep -q '^camera 0: opened ' "$scratch/mixed"
check "every frame arrives whole, none lost" grep -q '^grabbed 10 frame(s) in .*, 0 timeout(s), lost 0 frame(s)' "$scratch/mixed"
check "one line per frame" \
    test "$(grep -cE '^frame .*: block id [0-9]+, [0-9]+x[0-9]+, Mono8, [0-9]+ bytes$' "$scratch/mixed")" = 10

# the fake camera alone
run fake --cameras 1
check "the fake camera alone: exits 0" test $? = 0
check "the fake camera alone: grabs" grep -q '^grabbed 10 frame(s) in .*, 0 timeout(s)' "$scratch/fake"

# a zipped GenICam file is unpacked for the description the sample saves
printf 'xml-zip=1\nwidth=320\nheight=200\n' > "$scratch/zip.cfg"
run zip --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/zip.cfg"
check "zipped description: exits 0" test $? = 0
check "zipped description: saved" grep -qE '^GenICam description saved to .* \([1-9][0-9]* bytes\)$' "$scratch/zip"
check "zipped description: the simulator's format" \
    grep -q '^frame  1: block id [0-9]*, 320x200, Mono8, 64000 bytes$' "$scratch/zip"
check "the first frame is saved" grep -q '^first frame saved to grabdemo-frame.ppm (320x200 RGB)$' "$scratch/zip"
first=$(sed -n 's/^frame  1: block id \([0-9]*\),.*/\1/p' "$scratch/zip")
"$gvsim" --config "$scratch/zip.cfg" --print-picture "${first:-0}" > "$scratch/sent.raw"
# the sent Mono8 picture, each grey byte as the three of an RGB pixel
check "the saved frame is the picture the simulator sent" python3 -c '
import sys
grey = open(sys.argv[1], "rb").read()
saved = open(sys.argv[2], "rb").read()
header = b"P6\n320 200\n255\n"
sys.exit(0 if saved.startswith(header) and saved[len(header):] == bytes(v for g in grey for v in (g, g, g)) else 1)
' "$scratch/sent.raw" "$scratch/zip.d/grabdemo-frame.ppm"

# no camera at all: a failure
run none --cameras 0
check "no camera: exits non-zero" test $? != 0

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] || { for f in mixed fake zip none; do echo "--- $f"; cat "$scratch/$f"; done; exit 1; }
