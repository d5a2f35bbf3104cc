#!/usr/bin/env bash
# Line rate of the Debian fake camera and of the simulator's line-rate mode, measured in one run over
# one veth pair between two network namespaces made here (and removed on every exit path).
#
# usage: bench/gvsim/linerate.sh GVSIM [--seconds S] [--threads T] [--width W] [--height H] [--packet-size P]
#
# Each sender streams to arv-camera-test-0.8 in the PC namespace (resend off, so that a receiver that
# cannot keep up adds no traffic); the rate is what crossed the link, read from the PC card's counters
# over S seconds after one second of warm-up. The simulator also prints the rate it achieved itself.
set -u -o pipefail
gvsim="${1:?usage: linerate.sh GVSIM [--seconds S] [--threads T] [--width W] [--height H] [--packet-size P]}"
shift
seconds=5 threads=4 width=2048 height=1024 packet=1500
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --width) width="$2"; shift 2 ;;
        --height) height="$2"; shift 2 ;;
        --packet-size) packet="$2"; shift 2 ;;
        *) echo "linerate: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" = 0 ] || { echo "linerate: must run as root (network namespaces)" >&2; exit 2; }
gvsim="$(readlink -f "$gvsim")"
[ -x "$gvsim" ] || { echo "linerate: $gvsim is not executable" >&2; exit 2; }

pc="ddlr$$-pc" cam="ddlr$$-cam" sender=""
cleanup() {
    [ -n "$sender" ] && kill -TERM "$sender" 2>/dev/null && wait "$sender" 2>/dev/null
    ip netns del "$cam" 2>/dev/null
    ip netns del "$pc" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

ip netns add "$pc" && ip netns add "$cam" || exit 1
ip -n "$pc" link add pc0 type veth peer name cam0 netns "$cam"
ip -n "$pc" addr add 10.201.0.254/24 dev pc0
ip -n "$cam" addr add 10.201.0.1/24 dev cam0
for ns in "$pc" "$cam"; do
    ip -n "$ns" link set lo up
    ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 >/dev/null 2>&1
done
ip -n "$pc" link set pc0 up
ip -n "$cam" link set cam0 up

counter() { ip netns exec "$pc" cat "/sys/class/net/pc0/statistics/$1"; }

# measure NAME: the sender already runs in $cam as $sender; prints "NAME packets/s Gbit/s"
measure() {
    local name="$1" client p0 b0 p1 b1 pps gbps
    ip netns exec "$pc" timeout $((seconds + 20)) arv-camera-test-0.8 -n 10.201.0.1 -w "$width" -h "$height" \
        -f 10000 -r -j never -i "$packet" --duration=$((seconds + 2)) > "/tmp/ddlr$$.$name.log" 2>&1 &
    client=$!
    sleep 1.5
    p0=$(counter rx_packets) b0=$(counter rx_bytes)
    sleep "$seconds"
    p1=$(counter rx_packets) b1=$(counter rx_bytes)
    wait "$client"
    pps=$(( (p1 - p0) / seconds ))
    gbps=$(awk -v b=$((b1 - b0)) -v s="$seconds" 'BEGIN { printf "%.3f", b * 8 / s / 1e9 }')
    printf '%-26s %10d packets/s %8s Gbit/s\n' "$name" "$pps" "$gbps"
    grep -E '^n_completed_buffers' "/tmp/ddlr$$.$name.log" | sed "s/^/    $name receiver: /"
    rm -f "/tmp/ddlr$$.$name.log"
}

wait_port() {
    for _ in $(seq 1 100); do
        ip netns exec "$cam" ss -ulnH 2>/dev/null | grep -q '10.201.0.1:3956 ' && return 0
        sleep 0.05
    done
    echo "linerate: $1 did not start" >&2
    return 1
}

echo "== line rate over one veth pair: ${width}x${height} Mono8 frames, packet size $packet, ${seconds} s," \
     "$(nproc) cores, $(uname -r)"
ip netns exec "$cam" arv-fake-gv-camera-0.8 -i 10.201.0.1 -s LRFAKE > /dev/null 2>&1 &
sender=$!
wait_port "the fake camera" || exit 1
measure "arv-fake-gv-camera-0.8"
kill -TERM "$sender"; wait "$sender" 2>/dev/null; sender=""

ip netns exec "$cam" "$gvsim" --address 10.201.0.1 --serial LRSIM --line-rate 1 --threads "$threads" \
    --width "$width" --height "$height" > "/tmp/ddlr$$.gvsim.out" 2>&1 &
sender=$!
wait_port "gvsim" || exit 1
measure "gvsim (line rate, $threads threads)"
kill -TERM "$sender"; wait "$sender" 2>/dev/null; sender=""
grep -E 'packets/s' "/tmp/ddlr$$.gvsim.out" | sed 's/^/    gvsim itself: /'
rm -f "/tmp/ddlr$$.gvsim.out"
