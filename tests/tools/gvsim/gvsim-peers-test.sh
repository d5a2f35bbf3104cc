#!/usr/bin/env bash
# The simulator in test networks of its own (tools/testnet --sims): arv-tool downloads its zipped
# GenICam file and gets the file itself; a network with simulators leaves nothing behind, also when a
# simulator does not start. Prints "N passed, N failed".
set -u -o pipefail
testnet="${1:?usage: gvsim-peers-test.sh TESTNET GVSIM GVSIM_XML}"
gvsim="${2:?}"
xml="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/gvsim-peers.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# zipped file: the first URL names a .zip and the client unpacks the file the simulator holds
printf 'xml-zip=1\n' > "$scratch/zip.cfg"
"$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/zip.cfg" -- sh -c '
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control GevFirstURL > "$1/url" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" genicam > "$1/got.xml" 2>&1' sh "$scratch"
check "the first URL names the zipped file" grep -q '^GevFirstURL = Local:gvsim.zip;100000;' "$scratch/url"
check "arv-tool unpacks the simulator's own file" cmp -s -n "$(stat -c %s "$xml")" "$scratch/got.xml" "$xml"

# the command reports what it ran in, so that the test knows what to look for afterwards
cat > "$scratch/report" <<'SH'
#!/bin/sh
echo "$TESTNET_PC_NS $TESTNET_CAMERA_NS $TESTNET_SIM_NS" > "$1"
echo "$TESTNET_CAMERA_PIDS $TESTNET_SIM_PIDS" >> "$1"
arv-tool-0.8 > "$1.list" 2>&1
SH
chmod +x "$scratch/report"
left_nothing() {
    local names pids ns pid st
    names=$(sed -n 1p "$1") pids=$(sed -n 2p "$1")
    [ -n "$names" ] || return 1
    for ns in $names; do [ ! -e "/run/netns/$ns" ] || { echo "  namespace $ns left"; return 1; }; done
    for pid in $pids; do
        st=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
        [ -z "$st" ] || [ "$st" = Z ] || { echo "  pid $pid left"; return 1; }
    done
}
"$testnet" run --cameras 1 --sims 2 --nics 2 --gvsim "$gvsim" -- "$scratch/report" "$scratch/mixed"
check "a network of a camera and two simulators runs" test $? = 0
check "discovery lists both simulators" test "$(grep -c 'Simulator-SIM[01] ' "$scratch/mixed.list")" = 2
check "nothing left after it" left_nothing "$scratch/mixed"

# a simulator that refuses its configuration: up fails and removes what it made
printf 'width=wide\n' > "$scratch/bad.cfg"
# the network's names carry the pid of `up` (other tests make networks at the same time)
"$testnet" up --state "$scratch/broken" --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/bad.cfg" \
    >/dev/null 2>&1 &
upid=$!
wait "$upid"
check "up fails when a simulator does not start" test $? != 0
check "no namespace left after the failed up" test -z "$(ls /run/netns 2>/dev/null | grep "^dd$upid-")"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
