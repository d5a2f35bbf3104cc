#!/usr/bin/env bash
# GVSP receive benchmark: one veth link between two network namespaces made here (removed on every exit
# path), the simulator's line-rate stream as sender in the camera namespace, and in turn in the PC
# namespace: this library's receiver (dadad on its socket, dadad-ring on its packet ring; and under the
# camera core's stream source with frames
# fetched, src-fetch, or handed to a callback, src-callback), the independent library on a plain socket
# (arv-plain) and on its packet socket (arv-packet), both through GigEStack.cameras-receive with one
# camera, this library's buffer count and socket buffer; the floor receiver (recvmmsg, the adaptive nap
# and a streamed copy into a frame on huge pages: what any socket receiver that writes frames pays), a
# bare recvmmsg loop that only counts packets, and null: the stream set up as for the bare loop but
# dropped at the PC card's ingress.
#
# usage: bench/GigEStack/receive-bench.sh BUILD_DIR [--seconds S] [--threads T] [--width W] [--height H]
#            [--sizes "1400 8972"] [--rates "0 500000 250000 125000"] [--repeat N]
#            [--receivers "null dadad dadad-ring src-fetch src-callback arv-plain arv-packet floor bare"]
#            [--base OTHER_BUILD_DIR] [--loss PER_THOUSAND] [--resend 0|1] [--starts N] [--rcvbuf BYTES]
#            [--perf PREFIX] [--gro 0|1] [--pin RECEIVER_CPUS:SENDER_CPUS] [--buffers N]
#
# Each size is an SCPS packet size (IP and UDP headers included): 1400 runs with MTU 1500, larger sizes
# with MTU 9000. Each rate is the sender's pace in packets per second, spread evenly over each frame
# as a wire carries them (125000 at 8972 bytes is a 10 Gbit/s link), 0 for as fast as its threads go
# (line rate). Every receiver is measured the same way from outside: after a warm-up, over S seconds,
# the receiver process's CPU time and the sender's (all their threads, from /proc), the packets that
# reached the PC card, the UDP receive-buffer drops of the PC namespace and the veth's transmit drops.
#
# Over veth the kernel's receive half (IP and UDP input, the socket enqueue, waking the receiver, a
# packet socket's copy into its ring) runs in softirq on the sending CPUs and is billed to the sender.
# So besides rx-ns (receiver CPU per packet handed to it) the table shows total-ns: receiver plus
# sender, less the sender's cost per packet in the null run of the same round (its stream dies at the
# PC's ingress, before any of that) — the receive side's whole cost. pps/core is packets per second
# per core the receiver used. Frames completed and lost are what the receiver reports for its whole
# run, its start included. load1 is the machine's load average when the row was measured: the machine
# may be shared, so compare rows of one run only; --repeat N runs the receivers in turn N times
# (alternating), a round per size and rate. Every receiver that writes frames checks each one at a few
# places against the simulator's pattern (bad: frames that failed). p50-us and p99-us: from a frame's
# end at the sender (the simulator's frame-end log, CLOCK_MONOTONIC) to the application. ksirq-t: the
# sender CPUs' ksoftirqd time over the span, in clock ticks, which bounds the softirq the total misses.
# A row whose sender fell under 95 % of its pace is flagged (!) and run once more.
#
# --base adds dadad-base and dadad-base-ring: the receiver program of another build (an earlier commit)
# on its socket and on its packet ring, for before and after in one run. --loss N makes the sender leave out N packets per thousand at random with packet
# resend on; this library's receivers then check every frame byte for byte (mismatched), and the
# table adds resend requests and packets asked for against the packets left out (--resend 1 does so
# without loss, --resend 0 turns resend off under loss). --starts N runs only
# this library's receiver, N acquisitions of one second each, and counts frames lost from each start;
# for each start it also shows the frames lost, the receiver's minor page faults and the UDP drops
# (faults in the first frames of a start cost drops). The receiver also reports what the reorder window
# learnt (reorder_window_us, reorder_window_packets, and the bound).
# --gro 1 turns receive offload on at the PC card, as physical cards have it: the kernel may then hand
# a socket that takes it runs of datagrams coalesced into one receive (a veth has it off, and coalesces
# a socket's UDP only with UDP forwarding offload on, since its sending end offers segmentation).
# --perf PREFIX records a call-graph profile of each receiver over its measured span (perf record, into
# PREFIX.RECEIVER.SIZE.RATE); the profiler's own cost then weighs on that row's figures.
# --pin runs every receiver on the first CPU list and the simulator (so the kernel's receive half, which
# runs on the sending CPUs) on the second, as taskset takes them ("2:8-13"): on a machine whose cores
# share caches unevenly the figures then vary less between runs, which otherwise land where they may.
# --buffers N gives this library's receivers N frame buffers instead of their 8: at a thousand frames
# a second 8 are 8 ms, which a consumer scheduled late on a shared machine can fall behind by, and the
# frames it then leaves (dropped_frames) are the consumer's loss, not the receive path's.
# --rcvbuf sets the stream socket's receive buffer of this library's receiver and of the bare loop
# (SO_RCVBUFFORCE) instead of the library's own, to show what the buffer alone changes.
set -u -o pipefail
build="${1:?usage: receive-bench.sh BUILD_DIR [--seconds S] [--threads T] [--width W] [--height H] [--sizes LIST] [--receivers LIST] [--repeat N] [--base DIR] [--loss N] [--starts N]}"
shift
seconds=5 threads=6 width=2048 height=2048 sizes="1400 8972" rates="0 500000 250000 125000" warmup=2
receivers="null dadad dadad-ring src-fetch src-callback arv-plain arv-packet floor bare" rcvbuf=0 repeat=1 base="" loss=0 starts=0
resend="" perf_prefix="" gro=0 pin_rx="" pin_tx="" buffers=8
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --threads) threads="$2"; shift 2 ;;
        --width) width="$2"; shift 2 ;;
        --height) height="$2"; shift 2 ;;
        --sizes) sizes="$2"; shift 2 ;;
        --rates) rates="$2"; shift 2 ;;
        --rcvbuf) rcvbuf="$2"; shift 2 ;;
        --buffers)
            case "$2" in
                [1-9] | [1-9][0-9] | 1[0-9][0-9]) buffers="$2" ;;
                *) echo "receive-bench: --buffers takes 1 to 199 (a stream holds at most 199)" >&2; exit 2 ;;
            esac
            shift 2 ;;
        --receivers) receivers="$2"; shift 2 ;;
        --warmup) warmup="$2"; shift 2 ;;
        --repeat) repeat="$2"; shift 2 ;;
        --base) base="$2"; shift 2 ;;
        --loss) loss="$2"; shift 2 ;;
        --starts) starts="$2"; shift 2 ;;
        --resend) resend="$2"; shift 2 ;;
        --perf) perf_prefix="$2"; shift 2 ;;
        --gro) gro="$2"; shift 2 ;;
        --pin)
            case "$2" in
                ?*:?*) pin_rx="taskset -c ${2%%:*}" pin_tx="taskset -c ${2#*:}" ;;
                *) echo "receive-bench: --pin takes RECEIVER_CPUS:SENDER_CPUS" >&2; exit 2 ;;
            esac
            shift 2 ;;
        *) echo "receive-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -z "$perf_prefix" ] || command -v perf >/dev/null || { echo "receive-bench: --perf needs perf" >&2; exit 2; }
case "$gro" in 0|1) ;; *) echo "receive-bench: --gro takes 0 or 1" >&2; exit 2 ;; esac
[ -n "$resend" ] || { [ "$loss" != 0 ] && resend=1 || resend=0; }
[ "$(id -u)" = 0 ] || { echo "receive-bench: must run as root (network namespaces)" >&2; exit 2; }
build="$(readlink -f "$build")"
gvsim="$build/tools/gvsim/gvsim"
receiver="$build/bench/GigEStack.gvsp-receive"
peer="$build/bench/GigEStack.cameras-receive"
base_receiver=""
[ -n "$base" ] && base_receiver="$(readlink -f "$base")/bench/GigEStack.gvsp-receive"
case " $receivers " in *" arv-"*) [ -x "$peer" ] || { echo "receive-bench: $peer is not built (the independent library's development files)" >&2; exit 2; } ;; esac
for program in "$gvsim" "$receiver" $base_receiver; do
    [ -x "$program" ] || { echo "receive-bench: $program is not built" >&2; exit 2; }
done
if [ -n "$base" ]; then
    case " $receivers " in *" dadad-base "*) ;; *) receivers="$receivers dadad-base" ;; esac
    case " $receivers " in
        *" dadad-ring "*) case " $receivers " in *" dadad-base-ring "*) ;; *) receivers="$receivers dadad-base-ring" ;; esac ;;
    esac
fi
if [ "$starts" -gt 0 ]; then
    receivers="dadad"
    [ -n "$base" ] && receivers="dadad dadad-base"
fi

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
if [ "$gro" = 1 ]; then
    ip netns exec "$pc" ethtool -K pc0 gro on rx-udp-gro-forwarding on >/dev/null ||
        { echo "receive-bench: no receive offload on the PC card (ethtool)" >&2; exit 1; }
fi

ticks=$(getconf CLK_TCK)
failed=0
rx_packets() { ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_packets; }
tx_drops() { ip netns exec "$cam" cat /sys/class/net/cam0/statistics/tx_dropped; }
# utime + stime of every thread of the process, in clock ticks
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
udp_drops() { ip netns exec "$pc" awk '/^Udp:/ { if (seen++) print $6 }' /proc/net/snmp; }
load1() { cut -d' ' -f1 /proc/loadavg; }

wait_port() {
    for _ in $(seq 1 100); do
        ip netns exec "$cam" ss -ulnH 2>/dev/null | grep -q "$cam_ip:3956 " && return 0
        sleep 0.05
    done
    echo "receive-bench: the simulator did not start" >&2
    return 1
}

# the null run's stream dies at the PC card's ingress, before IP input; control traffic passes
null_drop() {  # on|off
    if [ "$1" = on ]; then
        ip netns exec "$pc" nft -f - <<NFT || return 1
table netdev rbnull {
    chain in { type filter hook ingress device pc0 priority 0; udp sport != 3956 drop; }
}
NFT
    else
        ip netns exec "$pc" nft delete table netdev rbnull 2>/dev/null
    fi
    return 0
}

# start_receiver NAME SIZE RUN_SECONDS: starts it in the PC namespace as $client, output in $logs/NAME
start_receiver() {
    local name="$1" size="$2" run="$3" out="$logs/$1" verify=0 extra=""
    [ "$resend" = 1 ] && verify=1
    [ "$starts" -gt 0 ] && extra="--starts $starts"
    case "$name" in
        dadad*|src-*) extra="$extra --buffers $buffers" ;;
    esac
    case "$name" in
        dadad|dadad-ring|bare|floor|src-fetch|src-callback)
            case "$name" in
                dadad) extra="$extra --verify $verify --ring 0 --frame-end-log $logs/end" ;;
                dadad-ring) extra="$extra --verify $verify --ring 1 --frame-end-log $logs/end" ;;
                floor) extra="$extra --buffers $buffers --frame-end-log $logs/end" ;;
            esac
            ip netns exec "$pc" $pin_rx "$receiver" --mode "${name%-ring}" --camera "$cam_ip" --local "$pc_ip" --card pc0 \
                --seconds "$run" --width "$width" --height "$height" --packet-size "$size" --rcvbuf "$rcvbuf" \
                $extra > "$out" 2>&1 & ;;
        dadad-base|dadad-base-ring)
            ring=0
            [ "$name" = dadad-base-ring ] && ring=1
            ip netns exec "$pc" $pin_rx "$base_receiver" --mode dadad --camera "$cam_ip" --local "$pc_ip" --card pc0 \
                --seconds "$run" --width "$width" --height "$height" --packet-size "$size" --rcvbuf "$rcvbuf" \
                $extra --verify "$verify" --ring "$ring" > "$out" 2>&1 & ;;
        null)
            ip netns exec "$pc" $pin_rx "$receiver" --mode bare --camera "$cam_ip" --local "$pc_ip" \
                --seconds "$run" --width "$width" --height "$height" --packet-size "$size" > "$out" 2>&1 & ;;
        arv-plain|arv-packet)
            local ring=0
            [ "$name" = arv-packet ] && ring=1
            ip netns exec "$pc" $pin_rx timeout $((run + 20)) "$peer" --mode peer --ring "$ring" --cameras "$cam_ip" \
                --frame-end-logs "$logs/end" --seconds "$((run - warmup))" --warmup "$warmup" --width "$width" \
                --height "$height" --packet-size "$size" --buffers "$buffers" > "$out" 2>&1 & ;;
    esac
    client=$!
    measured=$client
    # timeout runs the peer's receiver as its child: measure that
    if [ "${name#arv}" != "$name" ]; then
        for _ in $(seq 1 50); do
            measured=$(pgrep -P "$client" | head -1) && [ -n "$measured" ] && break
            sleep 0.02
        done
    fi
}

# one key=value figure of this library's receiver, "-" when absent
figure() { sed -n "s/.* $2=\([0-9]*\).*/\1/p" "$logs/$1" | tail -1 | grep . || echo -; }

# frames completed and lost as the receiver reported them
frames_of() {
    local name="$1" out="$logs/$1"
    case "$name" in
        dadad*|src-*|floor) sed -n 's/.*frames_completed=\([0-9]*\) frames_lost=\([0-9]*\).*/\1 \2/p' "$out" | tail -1 ;;
        bare|null) echo "- -" ;;
        arv-*) sed -n 's/^receiver=.* frames=\([0-9]*\) lost=\([0-9]*\).*/\1 \2/p' "$out" | tail -1 ;;
    esac
}

# the sparse check's refusals and the latency, "-" where the receiver does not tell
checks_of() {
    local out="$logs/$1" bad p50 p99
    case "$1" in
        arv-*)
            bad=$(sed -n 's/^receiver=.* mismatched=\([0-9]*\).*/\1/p' "$out" | tail -1)
            p50=$(sed -n 's/^receiver=.* latency_p50_ms=\([-0-9.]*\).*/\1/p' "$out" | tail -1)
            p99=$(sed -n 's/^receiver=.* latency_p99_ms=\([-0-9.]*\).*/\1/p' "$out" | tail -1)
            p50=$(awk -v v="${p50:--1}" 'BEGIN { printf "%.0f", v * 1000 }')
            p99=$(awk -v v="${p99:--1}" 'BEGIN { printf "%.0f", v * 1000 }') ;;
        *)
            bad=$(figure "$1" checked_bad) p50=$(figure "$1" latency_p50_us) p99=$(figure "$1" latency_p99_us) ;;
    esac
    echo "${bad:--} ${p50:--} ${p99:--}"
}
# the softirq time of the sender CPUs' ksoftirqd threads, in clock ticks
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
ksoftirqd_ticks() {
    local cpus="${pin_tx#taskset -c }" sum=0 t
    [ -n "$pin_tx" ] || cpus="0-$(($(nproc) - 1))"
    for pid in $(pgrep ksoftirqd); do
        t=$(awk '{ print $39 " " ($14 + $15) }' "/proc/$pid/stat" 2>/dev/null) || continue
        in_list "${t%% *}" "$cpus" && sum=$((sum + ${t#* }))
    done
    echo "$sum"
}

echo "== GVSP receive over one veth link: ${width}x${height} Mono8 frames, $threads sending threads," \
     "${seconds} s measured after ${warmup} s, $(nproc) cores, $(uname -r)," \
     "receive buffer $([ "$rcvbuf" = 0 ] && echo "the library's" || echo "$rcvbuf bytes"), $buffers frame buffers," \
     "loss $loss per thousand, resend $([ "$resend" = 1 ] && echo on || echo off), receive offload" \
     "$([ "$gro" = 1 ] && echo on || echo off)," \
     "$([ -n "$pin_rx" ] && echo "receivers on CPUs ${pin_rx#taskset -c }, simulator on ${pin_tx#taskset -c }" || echo "unpinned")," \
     "$repeat round(s), load $(load1) at start"
printf '%-12s %5s %7s %7s %6s %4s %9s %7s %7s %7s %8s %9s %8s %8s %6s %6s %7s %6s' receiver scps rate frames lost \
    bad packets/s "Gbit/s" rx-ns snd-ns total-ns pps/core udp-drop tx-drop p50-us p99-us ksirq-t load1
[ "$resend" = 1 ] && printf ' %8s %9s %9s %6s' left-out asked-pkts requests badframe
echo
# One row: the simulator started for it, the receiver measured, the row printed; false when the
# sender fell under 95 % of its pace. Uses size, rate and null_ns of the round.
measure_row() {
    local name="$1"
    rm -f "$logs/end"
    ip netns exec "$cam" $pin_tx "$gvsim" --address "$cam_ip" --serial RBSIM --line-rate 1 --threads "$threads" \
        --rate "$rate" --width "$width" --height "$height" --packet-size "$size" \
        --resend "$resend" --drop-permille "$loss" --frame-end-log "$logs/end" --image pattern --verbose 1 > "$logs/gvsim" 2>&1 &
    sender=$!
    wait_port || exit 1
    [ "$name" = null ] && { null_drop on || { echo "receive-bench: no ingress drop (nftables)" >&2; exit 1; }; }
    if [ "$starts" -gt 0 ]; then
        run=$starts
        start_receiver "$name" "$size" "$run"
        sleep 1
    else
        run=$((warmup + seconds + 1))
        start_receiver "$name" "$size" "$run"
        sleep "$warmup"
    fi
    c0=$(cpu_ticks "$measured") s0=$(cpu_ticks "$sender") p0=$(rx_packets) d0=$(udp_drops) t0=$(tx_drops)
    k0=$(ksoftirqd_ticks)
    b0=$(ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_bytes)
    span=$seconds
    [ "$starts" -gt 0 ] && span=$((starts - 1))
    if [ -n "$perf_prefix" ] && [ "$name" != null ]; then
        perf record -q -g -p "$measured" -o "$perf_prefix.$name.$size.$rate" -- sleep "$span" >/dev/null 2>&1 ||
            { echo "receive-bench: perf record failed" >&2; exit 1; }
    else
        sleep "$span"
    fi
    c1=$(cpu_ticks "$measured") s1=$(cpu_ticks "$sender") p1=$(rx_packets) d1=$(udp_drops) t1=$(tx_drops)
    k1=$(ksoftirqd_ticks)
    b1=$(ip netns exec "$pc" cat /sys/class/net/pc0/statistics/rx_bytes)
    load=$(load1)
    wait "$client"
    rc=$?
    client=""
    kill -TERM "$sender" 2>/dev/null
    wait "$sender" 2>/dev/null
    sender=""
    [ "$name" = null ] && null_drop off
    packets=$((p1 - p0)) drops=$((d1 - d0))
    handed=$((packets - drops))
    [ "$name" = arv-packet ] && handed=$packets
    read -r frames lost <<< "$(frames_of "$name")"
    read -r bad p50 p99 <<< "$(checks_of "$name")"
    left=$(sed -n 's/.* \([0-9]*\) left out.*/\1/p' "$logs/gvsim" | tail -1)
    row=$(awk -v name="$name" -v size="$size" -v rate="$rate" -v f="${frames:-?}" -v l="${lost:-?}" \
        -v p="$packets" -v h="$handed" -v s="$span" -v c=$((c1 - c0)) -v sc=$((s1 - s0)) -v t="$ticks" \
        -v b=$((b1 - b0)) -v d="$drops" -v td=$((t1 - t0)) -v nullns="$null_ns" -v load="$load" \
        -v bad="$bad" -v p50="$p50" -v p99="$p99" -v k=$((k1 - k0)) 'BEGIN {
            rx = (h > 0 ? c * 1e9 / t / h : 0); snd = (p > 0 ? sc * 1e9 / t / p : 0)
            total = (name == "null" ? 0 : rx + snd - nullns)
            cores = c / t / s
            # the null run receives nothing: no cost or rate of its own
            perCore = (name == "null" || cores <= 0 ? "-" : sprintf("%.0f", h / s / cores))
            printf "%-12s %5d %7s %7s %6s %4s %9.0f %7.3f %7.0f %7.0f %8.0f %9s %8d %8d %6s %6s %7d %6s", name,
                size, (rate == 0 ? "line" : rate), f, l, bad, p / s, b * 8 / s / 1e9, rx, snd, total, perCore, d, td,
                p50, p99, k, load
            printf "|%.0f", snd }')
    [ "$name" = null ] && null_ns="${row##*|}"
    printf '%s' "${row%|*}"
    if [ "$resend" = 1 ]; then
        case "$name" in
            dadad|dadad-ring|dadad-base|dadad-base-ring) printf ' %8s %9s %9s %6s' "${left:--}" "$(figure "$name" resend_packets)" \
                "$(figure "$name" resend_requests)" "$(figure "$name" mismatched_frames)" ;;
            *) printf ' %8s %9s %9s %6s' "${left:--}" - - - ;;
        esac
    fi
    echo
    [ "$rc" = 0 ] || [ "$name" = null ] || { failed=1; echo "    $name ended with status $rc:"; sed 's/^/    /' "$logs/$name" | tail -5; }
    case "$name" in dadad*|src-*) grep -h "^receiver=" "$logs/$name" | sed "s/^receiver=[a-z-]* /    $name: /" ;; esac
    # per start (receivers that report it): frames lost, the process's minor page faults, UDP drops
    grep -q '^start=' "$logs/$name" 2>/dev/null && awk -v name="$name" -F'[ =]' '/^start=/ {
            for (i = 1; i < NF; i += 2) v[$i] = $(i + 1)
            n++; losing += (v["lost"] > 0); lost = lost " " v["lost"]; faults = faults " " v["minor_faults"]
            drops = drops " " v["udp_drops"] }
        END { printf "    %s: %d of %d starts lost frames; lost per start:%s\n", name, losing, n, lost
              printf "    %s: minor faults per start:%s\n    %s: UDP drops per start:%s\n", name, faults, name, drops }' \
        "$logs/$name"
    grep -h 'packets/s' "$logs/gvsim" | sed 's/^/    sender: /' | tail -1
    # the sender's pace: a paced row whose sender fell under 95 % of it measured the sender
    local sent
    sent=$(sed -n 's/.* \([0-9]*\) packets\/s.*/\1/p' "$logs/gvsim" | tail -1)
    if [ "$rate" != 0 ] && [ -n "$sent" ] && [ "$name" != null ] && [ "$((sent * 100))" -lt "$((rate * 95))" ]; then
        echo "    ! $name: the sender kept $sent of $rate packets/s"
        return 1
    fi
    return 0
}

for size in $sizes; do
    mtu=1500
    [ "$size" -gt 1472 ] && mtu=9000
    ip -n "$pc" link set pc0 mtu "$mtu"
    ip -n "$cam" link set cam0 mtu "$mtu"
    for rate in $rates; do
    for round in $(seq 1 "$repeat"); do
    null_ns=0
    for name in $receivers; do
        measure_row "$name" || measure_row "$name" || true
    done
    done
    done
done
echo "== load $(load1) at the end"
exit "$failed"
