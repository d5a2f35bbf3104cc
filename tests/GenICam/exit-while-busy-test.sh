#!/usr/bin/env bash
# Programs that end in the middle of their work (tests/GenICam/ExitWhileBusy.cpp), each case and each
# ending RUNS times in a test network of their own with one simulator: every run must exit 0 (the
# program's alarm fails a run whose end takes 5 s or more) with no sanitizer report. Prints "N passed,
# N failed".
# usage: exit-while-busy-test.sh TESTNET GVSIM PROGRAM [RUNS]   (RUNS also from DADAD_EXIT_RUNS)
set -u -o pipefail
testnet="${1:?usage: exit-while-busy-test.sh TESTNET GVSIM PROGRAM [RUNS]}"
gvsim="${2:?}"
program="${3:?}"
runs="${4:-${DADAD_EXIT_RUNS:-5}}"
pass=0 fail=0

scratch=$(mktemp -d /tmp/exit-while-busy.XXXXXX)
cleanup() { "$testnet" down --state "$scratch/net" >/dev/null 2>&1; rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A short heartbeat timeout, so that the control a run leaves behind expires soon; longer than the
# other client's one-second heartbeat, which holds control in the reconnection case.
printf 'heartbeat-ms=2000\nframe-rate=100\n' > "$scratch/sim.cfg"
"$testnet" up --state "$scratch/net" --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/sim.cfg" \
    > "$scratch/up" 2>&1 || { cat "$scratch/up"; echo "exit-while-busy: no test network"; exit 1; }

for work in callback reconnect classes; do
    for ending in return exit; do
        ok=0
        for run in $(seq 1 "$runs"); do
            out="$scratch/$work-$ending-$run"
            start=$(date +%s%N)
            # the run's own bound covers the open; the program bounds its end itself
            "$testnet" exec --state "$scratch/net" -- timeout 120 "$program" "$work" "$ending" > "$out" 2>&1
            rc=$?
            took=$((($(date +%s%N) - start) / 1000000))
            if [ "$rc" = 0 ] && ! grep -qE 'Sanitizer|runtime error' "$out"; then
                ok=$((ok + 1))
                rm -f "$out"
            else
                echo "--- $work $ending run $run: status $rc after $took ms"
                tail -n 40 "$out"
            fi
        done
        if [ "$ok" = "$runs" ]; then
            pass=$((pass + 1))
            echo "ok   - $work, $ending: $ok of $runs runs ended cleanly"
        else
            fail=$((fail + 1))
            echo "FAIL - $work, $ending: $ok of $runs runs ended cleanly"
        fi
    done
done

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
