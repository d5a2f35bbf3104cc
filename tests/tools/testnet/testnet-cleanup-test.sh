#!/usr/bin/env bash
# The test network leaves no namespace and no process behind: after success, after the command fails,
# after a signal, after a camera left stopped, and after a camera that does not start. Prints "N passed,
# N failed".
set -u -o pipefail
testnet="${1:?usage: testnet-cleanup-test.sh PATH-TO-testnet}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/testnet-cleanup.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The command run inside the network reports its network, so the test knows what to look for.
cat > "$scratch/report" <<'SH'
#!/bin/sh
echo "$TESTNET_PC_NS $TESTNET_CAMERA_NS" > "$1"
echo "$TESTNET_CAMERA_PIDS" >> "$1"
shift
exec "$@"
SH
chmod +x "$scratch/report"

# nothing of the network described in the report file is left
left_nothing() {
    local names pids ns pid st
    names=$(sed -n 1p "$1") pids=$(sed -n 2p "$1")
    [ -n "$names" ] || return 1
    for ns in $names; do [ ! -e "/run/netns/$ns" ] || { echo "  namespace $ns left"; return 1; }; done
    for pid in $pids; do
        st=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
        [ -z "$st" ] || [ "$st" = Z ] || { echo "  camera pid $pid left"; return 1; }
    done
}

"$testnet" run --cameras 2 -- "$scratch/report" "$scratch/ok" true
check "run passes the command's success on" test $? = 0
check "nothing left after success" left_nothing "$scratch/ok"

"$testnet" run -- "$scratch/report" "$scratch/fail" sh -c 'exit 7'
check "run passes the command's failure on" test $? = 7
check "nothing left after failure" left_nothing "$scratch/fail"

# a command that leaves its camera stopped: the camera still ends on SIGTERM, no SIGKILL needed
"$testnet" run -- "$scratch/report" "$scratch/stopped" sh -c 'kill -STOP $TESTNET_CAMERA_PIDS' 2>"$scratch/stopped.err"
check "run passes success on with a stopped camera" test $? = 0
check "a stopped camera ends on SIGTERM" test -z "$(grep 'ignored SIGTERM' "$scratch/stopped.err")"
check "nothing left after a stopped camera" left_nothing "$scratch/stopped"

for sig in TERM INT; do
    # a background job starts with SIGINT ignored; give it the default back, as a terminal would
    env --default-signal=INT "$testnet" run -- "$scratch/report" "$scratch/$sig" sleep 60 &
    runner=$!
    for _ in $(seq 1 100); do [ -s "$scratch/$sig" ] && break; sleep 0.1; done
    started=$(date +%s)
    kill -"$sig" "$runner"
    timeout 20 tail --pid="$runner" -f /dev/null
    wait "$runner" 2>/dev/null
    check "run ends promptly on SIG$sig" test $(( $(date +%s) - started )) -lt 15
    check "nothing left after SIG$sig" left_nothing "$scratch/$sig"
done

# a camera that dies at once: `up` fails and removes the namespaces it made
mkdir "$scratch/bin"
printf '#!/bin/sh\nexit 3\n' > "$scratch/bin/arv-fake-gv-camera-0.8"
chmod +x "$scratch/bin/arv-fake-gv-camera-0.8"
# the network's names carry the pid of `up`; other tests make networks at the same time
PATH="$scratch/bin:$PATH" "$testnet" up --state "$scratch/broken" >/dev/null 2>&1 &
upid=$!
wait "$upid"
check "up fails when a camera does not start" test $? != 0
check "no namespace left after a failed up" test -z "$(ls /run/netns 2>/dev/null | grep "^dd$upid-")"
check "no state left after a failed up" test ! -e "$scratch/broken/namespaces"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
