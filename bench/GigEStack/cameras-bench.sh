#!/usr/bin/env bash
# Several GigE Vision cameras in one process: N simulators in a camera namespace made here (one veth to
# a PC namespace, removed on every exit path), each paced at --rate packets/s as a 1 GigE camera sends,
# each writing its frames' ends (block id, CLOCK_MONOTONIC) to a log; in the PC namespace, in turn and
# alternating over --rounds, GigEStack.cameras-receive with 1 and with N cameras over this library's C
# interface (its socket, dadad; its packet ring, dadad-ring) and over the independent library (its plain
# socket, peer; its packet socket, peer-packet), with the same buffer count, socket buffer and sparse
# frame check. A row per receiver and camera count: frames, frames lost, frames that failed the check,
# CPU per frame, latency from the frame's end at the sender to the application (p50, p99), resident
# memory per camera, wake-ups per second per camera (all threads, and outside the threads that receive
# packets and take frames), the sender CPUs' ksoftirqd time (softirq the receiver's CPU misses) and the
# machine's load. The sender's packets/s is checked against its pace: a row whose sender fell
# under 95 % of it is flagged (!) and run once more.
#
# usage: bench/GigEStack/cameras-bench.sh BUILD_DIR [--cameras N] [--seconds S] [--rounds R] [--rate PPS]
#            [--width W] [--height H] [--buffers N] [--receivers "dadad dadad-ring peer peer-packet"]
#            [--pin RECEIVER_CPUS:SENDER_CPUS]
set -u -o pipefail
build="${1:?usage: cameras-bench.sh BUILD_DIR [--cameras N] [--seconds S] [--rounds R] ...}"
shift
cameras=8 seconds=10 rounds=5 rate=85000 width=1280 height=1024 buffers=16 warmup=2
receivers="dadad dadad-ring peer peer-packet" pin_rx="" pin_tx=""
while [ $# -gt 0 ]; do
    case "$1" in
        --cameras) cameras="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --rate) rate="$2"; shift 2 ;;
        --width) width="$2"; shift 2 ;;
        --height) height="$2"; shift 2 ;;
        --buffers) buffers="$2"; shift 2 ;;
        --receivers) receivers="$2"; shift 2 ;;
        --pin)
            case "$2" in
                ?*:?*) pin_rx="taskset -c ${2%%:*}" pin_tx="taskset -c ${2#*:}" ;;
                *) echo "cameras-bench: --pin takes RECEIVER_CPUS:SENDER_CPUS" >&2; exit 2 ;;
            esac
            shift 2 ;;
        *) echo "cameras-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" = 0 ] || { echo "cameras-bench: must run as root (network namespaces)" >&2; exit 2; }
[ "$cameras" -ge 1 ] && [ "$cameras" -le 50 ] || { echo "cameras-bench: --cameras takes 1 to 50" >&2; exit 2; }
build="$(readlink -f "$build")"
gvsim="$build/tools/gvsim/gvsim"
receiver="$build/bench/GigEStack.cameras-receive"
for program in "$gvsim" "$receiver"; do
    [ -x "$program" ] || { echo "cameras-bench: $program is not built" >&2; exit 2; }
done

pc="ddcb$$-pc" cam="ddcb$$-cam" logs="/tmp/ddcb$$" senders=""
pc_ip=10.204.0.254
cleanup() {
    for s in $senders; do kill -TERM "$s" 2>/dev/null && wait "$s" 2>/dev/null; done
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
for i in $(seq 1 "$cameras"); do ip -n "$cam" addr add "10.204.0.$i/24" dev cam0; done
for ns in "$pc" "$cam"; do
    ip -n "$ns" link set lo up
    ip netns exec "$ns" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 >/dev/null 2>&1
done
ip -n "$pc" link set pc0 up
ip -n "$cam" link set cam0 up

size=1400
for i in $(seq 1 "$cameras"); do
    ip netns exec "$cam" $pin_tx "$gvsim" --address "10.204.0.$i" --serial "CBSIM$i" --line-rate 1 --threads 1 \
        --rate "$rate" --width "$width" --height "$height" --packet-size "$size" --resend 0 \
        --frame-end-log "$logs/end.$i" --image pattern --verbose 1 > "$logs/gvsim.$i" 2>&1 &
    senders="$senders $!"
done
for i in $(seq 1 "$cameras"); do
    for _ in $(seq 1 100); do
        ip netns exec "$cam" ss -ulnH 2>/dev/null | grep -q "10.204.0.$i:3956 " && break
        sleep 0.05
    done
done

load1() { cut -d' ' -f1 /proc/loadavg; }
# the softirq time of the sender CPUs' ksoftirqd threads, in clock ticks: over veth the kernel's receive
# half runs there, billed to no receiver
ksoftirqd_ticks() {
    local cpus="${pin_tx#taskset -c }" sum=0 t
    [ -n "$pin_tx" ] || cpus="0-$(($(nproc) - 1))"
    for pid in $(pgrep ksoftirqd); do
        t=$(awk '{ print $39 " " ($14 + $15) }' "/proc/$pid/stat" 2>/dev/null) || continue
        cpu=${t%% *}
        in_list "$cpu" "$cpus" && sum=$((sum + ${t#* }))
    done
    echo "$sum"
}
in_list() {  # CPU LIST ("2-3,8")
    local c="$1" part
    for part in ${2//,/ }; do
        case "$part" in
            *-*) [ "$c" -ge "${part%-*}" ] && [ "$c" -le "${part#*-}" ] && return 0 ;;
            *) [ "$c" = "$part" ] && return 0 ;;
        esac
    done
    return 1
}
# packets the PC card took, for the senders' pace
rx_packets() { ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_packets; }

echo "== $cameras simulated cameras, ${width}x${height} Mono8, $size B packets paced at $rate packets/s each," \
     "$buffers buffers each, ${seconds} s measured after ${warmup} s, $rounds alternating round(s), $(nproc) cores," \
     "$([ -n "$pin_rx" ] && echo "receivers on CPUs ${pin_rx#taskset -c }, simulators on ${pin_tx#taskset -c }" || echo unpinned)," \
     "load $(load1) at start"
printf '%-12s %4s %7s %5s %5s %8s %7s %7s %7s %8s %8s %7s %6s\n' receiver cams frames lost bad cpu-us/f p50-ms \
    p99-ms rss-MiB wake/s/c outside/c ksirq-t load1
run_one() {  # NAME COUNT ROUND
    local name="$1" count="$2" round="$3" list="" ends="" mode=dadad ring=0 out p0 p1 k0 k1 pace flagged=""
    for i in $(seq 1 "$count"); do
        list="$list${list:+,}10.204.0.$i"
        ends="$ends${ends:+,}$logs/end.$i"
    done
    case "$name" in
        dadad) mode=dadad ;;
        dadad-ring) mode=dadad ring=1 ;;
        peer) mode=peer ;;
        peer-packet) mode=peer ring=1 ;;
    esac
    out="$logs/$name.$count.$round"
    p0=$(rx_packets) k0=$(ksoftirqd_ticks)
    ip netns exec "$pc" $pin_rx timeout $((seconds + warmup + 60)) "$receiver" --mode "$mode" --ring "$ring" \
        --cameras "$list" --frame-end-logs "$ends" --seconds "$seconds" --warmup "$warmup" --width "$width" \
        --height "$height" --packet-size "$size" --buffers "$buffers" > "$out" 2>&1
    local rc=$?
    p1=$(rx_packets) k1=$(ksoftirqd_ticks)
    # the senders of the cameras used ran the whole span and more: their pace over it
    pace=$(awk -v p=$((p1 - p0)) -v n="$count" -v r="$rate" -v s="$seconds" -v w="$warmup" \
        'BEGIN { printf "%.3f", p / (n * r * (s + w)) }')
    awk -v pace="$pace" 'BEGIN { exit !(pace < 0.95) }' && flagged="!"
    local row
    row=$(grep '^receiver=' "$out" | tail -1)
    if [ -z "$row" ] || [ "$rc" != 0 ]; then
        printf '%-12s %4d   failed (status %d): %s\n' "$name" "$count" "$rc" "$(tail -1 "$out")"
        return 1
    fi
    fig() { sed -n "s/.* $1=\([-0-9.]*\).*/\1/p" <<< "$row"; }
    printf '%-12s %4d %7s %5s %5s %8s %7s %7s %7s %8s %8s %7d %6s%s\n' "$name" "$count" "$(fig frames)" \
        "$(fig lost)" "$(fig mismatched)" "$(fig cpu_us_per_frame)" "$(fig latency_p50_ms)" "$(fig latency_p99_ms)" \
        "$(fig resident_mib_per_camera)" "$(fig wakeups_per_s_per_camera)" "$(fig outside_frames_per_s_per_camera)" \
        $((k1 - k0)) "$(load1)" "${flagged:+ ! sender at $pace of its pace}"
    grep -h '^threads wake-ups' "$out" | sed "s/^/    $name $count: /"
    [ -z "$flagged" ]
}
failed=0
for round in $(seq 1 "$rounds"); do
    for count in 1 "$cameras"; do
        for name in $receivers; do
            run_one "$name" "$count" "$round" || run_one "$name" "$count" "$round.again" || failed=1
        done
        [ "$cameras" = 1 ] && break
    done
done
echo "== load $(load1) at the end"
exit "$failed"
