#!/usr/bin/env bash
# USB3 Vision receive benchmark over the libusb stand-in in benchmark mode (payload bytes left as they
# stand, the stand-in timing its own work): in turn, alternating, this library's user-space stream
# (BUILD_DIR/bench/u3v-receive) and the independent client arv-camera-test-0.8 in its synchronous and
# its asynchronous USB mode, each on an emulated camera free running as fast as it is read, at each
# frame size. Per row: frames per second and CPU per frame, the CPU being the process's user and system
# time as the kernel accounts it (bash's time, the same figures /proc keeps) less the stand-in's own
# time, which it reports at exit; and each as a ratio to the client's synchronous mode of the same
# round. copies is this library's payload bytes copied per byte sent (1: each copied once; the client
# receives into its buffers without a copy). The client runs in a network namespace of its own
# (unshare -n), so that its GigE Vision discovery stays inside it.
#
# usage: bench/U3VStack/receive-bench.sh BUILD_DIR [--seconds S] [--sizes "16384 65536 1048576 10000000"]
#            [--repeat N] [--smoke]
# --smoke: one short round at 64 KiB that only checks both receivers got frames (the ctest smoke test).
set -u -o pipefail
build="${1:?usage: receive-bench.sh BUILD_DIR [--seconds S] [--sizes LIST] [--repeat N] [--smoke]}"
shift
seconds=4 sizes="16384 65536 1048576 10000000" repeat=1 smoke=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --sizes) sizes="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --smoke) smoke=1 seconds=1 sizes=65536 repeat=1; shift ;;
        *) echo "receive-bench: unknown option $1" >&2; exit 2 ;;
    esac
done
receiver="$build/bench/u3v-receive"
standin_dir="$build/tools/usbsim/lib"
client=arv-camera-test-0.8
[ -x "$receiver" ] || { echo "receive-bench: no $receiver (a build with DADAD_BENCH)" >&2; exit 2; }
[ -e "$standin_dir/libusb-1.0.so.0" ] || { echo "receive-bench: no stand-in in $standin_dir" >&2; exit 2; }
if ! command -v "$client" >/dev/null; then
    echo "receive-bench: $client is not installed (aravis-tools)" >&2
    [ "$smoke" = 1 ] && exit 77
    exit 2
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

geometry() {  # SIZE -> "WIDTH HEIGHT"
    case "$1" in
        16384) echo "128 128" ;;
        65536) echo "256 256" ;;
        1048576) echo "1024 1024" ;;
        *) echo "4000 $(($1 / 4000))" ;;
    esac
}

# Runs one command; sets cpu_ns (user + system of the process and its children).
timed() {  # OUT ERR COMMAND...
    local out="$1" err="$2"
    shift 2
    local TIMEFORMAT='%3U %3S'
    { time "$@" >"$out" 2>"$err"; } 2>"$scratch/time"
    local rc=$?
    read -r user sys <"$scratch/time"
    cpu_ns=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", (u + s) * 1e9 }')
    return $rc
}

run_ours() {  # WIDTH HEIGHT -> frames standin_ns copies
    timed "$scratch/ours.out" "$scratch/ours.err" "$receiver" "$seconds" "$1" "$2" || {
        cat "$scratch/ours.err" >&2
        return 1
    }
    frames=$(sed -n 's/.*received=\([0-9]*\).*/\1/p' "$scratch/ours.out")
    standin_ns=$(sed -n 's/.*standin_ns=\([0-9]*\).*/\1/p' "$scratch/ours.out")
    copies=$(sed -n 's/.*copies_per_byte=\([0-9.]*\).*/\1/p' "$scratch/ours.out")
}

run_client() {  # WIDTH HEIGHT MODE -> frames standin_ns
    printf 'benchmark = 1\nreport = 1\n[camera]\nserial = BENCH1\nwidth = %s\nheight = %s\n' "$1" "$2" >"$scratch/desc"
    DADAD_USBSIM="$scratch/desc" LD_LIBRARY_PATH="$standin_dir" \
        timed "$scratch/client.out" "$scratch/client.err" unshare -n "$client" --duration="$seconds" --usb-mode="$3"
    frames=$(sed -n 's/^n_completed_buffers *= *\([0-9]*\).*/\1/p' "$scratch/client.out" "$scratch/client.err" | head -1)
    standin_ns=$(sed -n 's/^usbsim: report: .* cpuNs=\([0-9]*\).*/\1/p' "$scratch/client.err" | head -1)
    copies="-"
    [ -n "$frames" ] && [ -n "$standin_ns" ] || {
        tail -5 "$scratch/client.err" >&2
        return 1
    }
}

printf '%-8s %-12s %10s %12s %8s %9s %7s\n' size receiver fps cpu_us/frame fps/peer cpu/peer copies
status=0
for round in $(seq 1 "$repeat"); do
    for size in $sizes; do
        read -r width height < <(geometry "$size")
        peer_fps="" peer_cpu=""
        for who in client-sync ours client-async; do
            case "$who" in
                ours) run_ours "$width" "$height" || { status=1; continue; } ;;
                client-sync) run_client "$width" "$height" sync || { status=1; continue; } ;;
                client-async) run_client "$width" "$height" async || { status=1; continue; } ;;
            esac
            [ "$frames" -gt 0 ] 2>/dev/null || { echo "receive-bench: $who got no frames at $size" >&2; status=1; continue; }
            fps=$(awk -v f="$frames" -v s="$seconds" 'BEGIN { printf "%.1f", f / s }')
            cpu=$(awk -v c="$cpu_ns" -v n="$standin_ns" -v f="$frames" 'BEGIN { printf "%.2f", (c - n) / f / 1000 }')
            if [ "$who" = client-sync ]; then peer_fps="$fps" peer_cpu="$cpu"; fi
            ratio_fps=$(awk -v a="$fps" -v b="$peer_fps" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
            ratio_cpu=$(awk -v a="$cpu" -v b="$peer_cpu" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
            printf '%-8s %-12s %10s %12s %8s %9s %7s\n' "$size" "$who" "$fps" "$cpu" "$ratio_fps" "$ratio_cpu" "$copies"
        done
    done
done
exit $status
