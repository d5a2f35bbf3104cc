#!/usr/bin/env bash
# GVSP receive benchmark: one veth link between two network namespaces made here (removed on every exit
# path), the simulator's line-rate stream as sender in the camera namespace, and in turn in the PC
# namespace: this library's receiver (bare, and under the camera core's stream source with frames
# fetched, src-fetch, or handed to a callback, src-callback), arv-camera-test-0.8 on a plain socket
# (--no-packet-socket -a) and on its default packet socket, and a bare recvmmsg loop that only counts
# packets.
#
# usage: bench/GigEStack/receive-bench.sh BUILD_DIR [--seconds S] [--threads T] [--width W] [--height H]
#            [--sizes "1400 8972"] [--rates "0 500000 250000 125000"]
#            [--receivers "dadad src-fetch src-callback arv-plain arv-packet bare"]
#            [--rcvbuf BYTES]
#
# Each size is an SCPS packet size (IP and UDP headers included): 1400 runs with MTU 1500, larger sizes
# with MTU 9000. Each rate is the sender's pace in packets per second, spread evenly over each frame
# as a wire carries them (125000 at 8972 bytes is a 10 Gbit/s link), 0 for as fast as its threads go
# (line rate, more than one receiving core takes here). Every receiver is measured the same way from
# outside: after a warm-up, over S seconds, the receiver process's CPU time (all its threads, from /proc),
# the packets that reached the PC card and the UDP receive-buffer drops of the PC namespace. CPU per
# packet counts the packets the receiver was handed: those that reached the card less the socket
# drops, or all of them for the packet socket, which takes its copy before any socket. Frames completed
# and lost are what the receiver reports for its whole run. Packet resend is off on the sender, so no
# receiver adds traffic; the sender's own rate is printed for each run. --rcvbuf sets the stream socket's
# receive buffer of this library's receiver and of the bare loop (SO_RCVBUFFORCE) instead of the
# library's 2 MiB, to show what the buffer alone changes; arv-camera-test sizes its own (-a).
set -u -o pipefail
build="${1:?usage: receive-bench.sh BUILD_DIR [--seconds S] [--threads T] [--width W] [--height H] [--sizes LIST] [--receivers LIST]}"
shift
seconds=5 threads=6 width=2048 height=2048 sizes="1400 8972" rates="0 500000 250000 125000" warmup=2
receivers="dadad src-fetch src-callback arv-plain arv-packet bare" rcvbuf=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --width) width="$2"; shift 2 ;;
        --height) height="$2"; shift 2 ;;
        --sizes) sizes="$2"; shift 2 ;;
        --rates) rates="$2"; shift 2 ;;
        --rcvbuf) rcvbuf="$2"; shift 2 ;;
        --receivers) receivers="$2"; shift 2 ;;
        --warmup) warmup="$2"; shift 2 ;;
        *) echo "receive-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" = 0 ] || { echo "receive-bench: must run as root (network namespaces)" >&2; exit 2; }
build="$(readlink -f "$build")"
gvsim="$build/tools/gvsim/gvsim"
receiver="$build/bench/GigEStack.gvsp-receive"
for program in "$gvsim" "$receiver"; do
    [ -x "$program" ] || { echo "receive-bench: $program is not built" >&2; exit 2; }
done

pc="ddrb$$-pc" cam="ddrb$$-cam" sender="" client="" logs="/tmp/ddrb$$"
pc_ip=10.203.0.254 cam_ip=10.203.0.1
cleanup() {
    [ -n "$client" ] && kill -TERM "$client" 2>/dev/null && wait "$client" 2>/dev/null
    [ -n "$sender" ] && kill -TERM "$sender" 2>/dev/null && wait "$sender" 2>/dev/null
    ip netns del "$cam" 2>/dev/null
    ip netns del "$pc" 2>/dev/null
    rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir -p "$logs"

ip netns add "$pc" && ip netns add "$cam" || exit 1
ip -n "$pc" link add pc0 type veth peer name cam0 netns "$cam" || exit 1
ip -n "$pc" addr add "$pc_ip/24" dev pc0
ip -n "$cam" addr add "$cam_ip/24" dev cam0
for ns in "$pc" "$cam"; do
    ip -n "$ns" link set lo up
    ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 >/dev/null 2>&1
done
ip -n "$pc" link set pc0 up
ip -n "$cam" link set cam0 up

ticks=$(getconf CLK_TCK)
failed=0
rx_packets() { ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_packets; }
# utime + stime of every thread of the process, in clock ticks
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
udp_drops() { ip netns exec "$pc" awk '/^Udp:/ { if (seen++) print $6 }' /proc/net/snmp; }

wait_port() {
    for _ in $(seq 1 100); do
        ip netns exec "$cam" ss -ulnH 2>/dev/null | grep -q "$cam_ip:3956 " && return 0
        sleep 0.05
    done
    echo "receive-bench: the simulator did not start" >&2
    return 1
}

# start_receiver NAME SIZE RUN_SECONDS: starts it in the PC namespace as $client, output in $logs/NAME
start_receiver() {
    local name="$1" size="$2" run="$3" out="$logs/$1"
    case "$name" in
        dadad|bare|src-fetch|src-callback)
            ip netns exec "$pc" "$receiver" --mode "$name" --camera "$cam_ip" --local "$pc_ip" --card pc0 \
                --seconds "$run" --width "$width" --height "$height" --packet-size "$size" --rcvbuf "$rcvbuf" \
                > "$out" 2>&1 & ;;
        arv-plain)
            ip netns exec "$pc" timeout $((run + 20)) arv-camera-test-0.8 -n "$cam_ip" -w "$width" -h "$height" \
                -f 10000 -r -j never -i "$size" --no-packet-socket -a --duration="$run" > "$out" 2>&1 & ;;
        arv-packet)
            ip netns exec "$pc" timeout $((run + 20)) arv-camera-test-0.8 -n "$cam_ip" -w "$width" -h "$height" \
                -f 10000 -r -j never -i "$size" --duration="$run" > "$out" 2>&1 & ;;
    esac
    client=$!
    measured=$client
    # timeout runs the independent receiver as its child: measure that
    if [ "${name#arv}" != "$name" ]; then
        for _ in $(seq 1 50); do
            measured=$(pgrep -P "$client" | head -1) && [ -n "$measured" ] && break
            sleep 0.02
        done
    fi
}

# frames completed and lost as the receiver reported them
frames_of() {
    local name="$1" out="$logs/$1"
    case "$name" in
        dadad|src-*) sed -n 's/.*frames_completed=\([0-9]*\) frames_lost=\([0-9]*\).*/\1 \2/p' "$out" | tail -1 ;;
        bare) echo "- -" ;;
        arv-*)
            local done failed
            done=$(sed -n 's/^n_completed_buffers *= *\([0-9]*\).*/\1/p' "$out" | tail -1)
            failed=$(sed -n 's/^n_failures *= *\([0-9]*\).*/\1/p' "$out" | tail -1)
            echo "${done:-?} ${failed:-?}" ;;
    esac
}

echo "== GVSP receive over one veth link: ${width}x${height} Mono8 frames, $threads sending threads," \
     "${seconds} s measured after ${warmup} s, $(nproc) cores, $(uname -r)," \
     "receive buffer $([ "$rcvbuf" = 0 ] && echo "2 MiB (the library's)" || echo "$rcvbuf bytes")"
printf '%-12s %6s %5s %8s %8s %8s %10s %8s %10s %10s\n' receiver scps mtu rate frames lost packets/s "Gbit/s" \
    "ns/packet" "udp-drops"
for size in $sizes; do
    mtu=1500
    [ "$size" -gt 1472 ] && mtu=9000
    ip -n "$pc" link set pc0 mtu "$mtu"
    ip -n "$cam" link set cam0 mtu "$mtu"
    for rate in $rates; do
    for name in $receivers; do
        ip netns exec "$cam" "$gvsim" --address "$cam_ip" --serial RBSIM --line-rate 1 --threads "$threads" \
            --rate "$rate" --width "$width" --height "$height" --packet-size "$size" --resend 0 > "$logs/gvsim" 2>&1 &
        sender=$!
        wait_port || exit 1
        run=$((warmup + seconds + 1))
        start_receiver "$name" "$size" "$run"
        sleep "$warmup"
        c0=$(cpu_ticks "$measured") p0=$(rx_packets) d0=$(udp_drops) b0=$(ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_bytes)
        sleep "$seconds"
        c1=$(cpu_ticks "$measured") p1=$(rx_packets) d1=$(udp_drops) b1=$(ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_bytes)
        wait "$client"
        rc=$?
        client=""
        kill -TERM "$sender" 2>/dev/null
        wait "$sender" 2>/dev/null
        sender=""
        packets=$((p1 - p0)) drops=$((d1 - d0))
        handed=$((packets - drops))
        [ "$name" = arv-packet ] && handed=$packets
        read -r frames lost <<< "$(frames_of "$name")"
        awk -v name="$name" -v size="$size" -v mtu="$mtu" -v rate="$rate" -v f="${frames:-?}" -v l="${lost:-?}" \
            -v p="$packets" -v h="$handed" -v s="$seconds" -v c=$((c1 - c0)) -v t="$ticks" -v b=$((b1 - b0)) \
            -v d="$drops" 'BEGIN {
                printf "%-12s %6d %5d %8s %8s %8s %10.0f %8.3f %10.0f %10d\n", name, size, mtu,
                    (rate == 0 ? "line" : rate), f, l, p / s, b * 8 / s / 1e9, (h > 0 ? c * 1e9 / t / h : 0), d }'
        [ "$rc" = 0 ] || { failed=1; echo "    $name ended with status $rc:"; sed 's/^/    /' "$logs/$name" | tail -5; }
        case "$name" in dadad|src-*) grep -h "^receiver=$name" "$logs/$name" | sed "s/^receiver=$name /    $name: /" ;; esac
        grep -h 'packets/s' "$logs/gvsim" | sed 's/^/    sender: /' | tail -1
    done
    done
done
exit "$failed"
