#!/usr/bin/env bash
# Packet resend under loss: frames lost by this library's receiver and by arv-camera-test-0.8, in turn on
# the same loss. One veth link between two network namespaces made here (removed on every exit path); the
# simulator in the camera namespace streams at a frame rate, with packet resend; an nftables rule there
# drops a share of every stream packet as it leaves the camera, resends included (GVCP passes), and with
# --requests 1 a rule drops the same share of the resend requests arriving at the camera: loss both ways.
#
# usage: bench/GigEStack/resend-bench.sh BUILD_DIR [--losses "10 50 100"] [--seconds S] [--rounds N]
#            [--width W] [--height H] [--fps F] [--packet-size SCPS] [--requests 0|1]
#            [--clients "dadad dadad-ring arv"] [--max-lost-percent P]
#
# Losses are per thousand. Each round runs every client once per loss, in turn (the order flips from
# round to round), each against a camera started afresh. Clients: dadad is this library's receiver on
# its UDP socket, dadad-ring on its packet ring (what a root process gets), both checking every frame
# byte for byte (mismatched); arv is arv-camera-test-0.8 with its defaults (packet resend on, packet
# socket). Every client is counted the same way from outside: sent is the frames the camera began
# (first transmissions of leaders, counted by nftables before the drop), lost is sent less the frames
# the client completed; a client that stops the camera mid-frame loses that frame too. own-lost is
# what the client itself reports lost (this library: lost frame count and overwritten frames; arv:
# failures, underruns, aborted and missing frames). load1 is the machine's load average when the row
# was measured: the machine may be shared, so compare rows of one run only.
#
# --max-lost-percent P exits non-zero when this library's receivers lost more than P % of the frames
# sent at any loss (the smoke test's bounded check).
set -u -o pipefail
build="${1:?usage: resend-bench.sh BUILD_DIR [--losses LIST] [--seconds S] [--rounds N] [--width W] [--height H] [--fps F] [--packet-size SCPS] [--requests 0|1] [--clients LIST] [--max-lost-percent P]}"
shift
losses="10 50 100" seconds=20 rounds=2 width=1280 height=1024 fps=30 packet_size=1500 requests=0
clients="dadad dadad-ring arv" max_lost=""
while [ $# -gt 0 ]; do
    case "$1" in
        --losses) losses="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --width) width="$2"; shift 2 ;;
        --height) height="$2"; shift 2 ;;
        --fps) fps="$2"; shift 2 ;;
        --packet-size) packet_size="$2"; shift 2 ;;
        --requests) requests="$2"; shift 2 ;;
        --clients) clients="$2"; shift 2 ;;
        --max-lost-percent) max_lost="$2"; shift 2 ;;
        *) echo "resend-bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$requests" in 0|1) ;; *) echo "resend-bench: --requests takes 0 or 1" >&2; exit 2 ;; esac
for n in $losses; do
    case "$n" in ''|*[!0-9]*) echo "resend-bench: losses are per thousand, 0 to 1000" >&2; exit 2 ;; esac
    [ "$n" -le 1000 ] || { echo "resend-bench: losses are per thousand, 0 to 1000" >&2; exit 2; }
done
for c in $clients; do
    case "$c" in dadad|dadad-ring|arv) ;; *) echo "resend-bench: unknown client $c" >&2; exit 2 ;; esac
done
[ "$(id -u)" = 0 ] || { echo "resend-bench: must run as root (network namespaces)" >&2; exit 2; }
command -v nft >/dev/null || { echo "resend-bench: needs nft (nftables)" >&2; exit 2; }
case " $clients " in
    *" arv "*) command -v arv-camera-test-0.8 >/dev/null ||
        { echo "resend-bench: arv-camera-test-0.8 is not installed (aravis-tools)" >&2; exit 2; } ;;
esac
build="$(readlink -f "$build")"
gvsim="$build/tools/gvsim/gvsim"
receiver="$build/bench/GigEStack.gvsp-receive"
for program in "$gvsim" "$receiver"; do
    [ -x "$program" ] || { echo "resend-bench: $program is not built" >&2; exit 2; }
done

pc="ddrs$$-pc" cam="ddrs$$-cam" sender="" client="" logs="/tmp/ddrs$$"
pc_ip=10.205.0.254 cam_ip=10.205.0.1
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

load1() { cut -d' ' -f1 /proc/loadavg; }

wait_port() {
    for _ in $(seq 1 100); do
        ip netns exec "$cam" ss -ulnH 2>/dev/null | grep -q "$cam_ip:3956 " && return 0
        sleep 0.05
    done
    echo "resend-bench: the simulator did not start" >&2
    return 1
}

# The camera namespace's rules for one run: a count of the leaders first sent (GVSP status 0, packet
# format 1 in the standard header) before the stream's drop, and the requests' drop on the way in
# (GVCP command 0x0040, PACKETRESEND). The counts start at 0.
set_loss() {  # PER_THOUSAND
    ip netns exec "$cam" nft delete table inet ddresend 2>/dev/null
    local request_rule=""
    [ "$requests" = 1 ] && request_rule="udp dport 3956 @th,80,16 0x0040 numgen random mod 1000 < $1 counter drop comment \"requests\""
    ip netns exec "$cam" nft -f - <<NFT
table inet ddresend {
    chain out {
        type filter hook output priority 0;
        udp sport != 3956 @th,64,16 0x0000 @th,96,8 0x01 counter comment "leaders"
        udp sport != 3956 numgen random mod 1000 < $1 counter drop comment "stream"
    }
    chain in {
        type filter hook input priority 0;
        $request_rule
    }
}
NFT
}
# packets counted by the rule of that comment
counted() { ip netns exec "$cam" nft list table inet ddresend | sed -n "s/.*counter packets \([0-9]*\) .*comment \"$1\".*/\1/p"; }

# runs CLIENT for the run's seconds; its output goes to $logs/CLIENT
run_client() {
    local name="$1" out="$logs/$1"
    case "$name" in
        dadad|dadad-ring)
            local ring=0
            [ "$name" = dadad-ring ] && ring=1
            ip netns exec "$pc" timeout $((seconds + 30)) "$receiver" --mode dadad --camera "$cam_ip" --local "$pc_ip" \
                --card pc0 --seconds "$seconds" --width "$width" --height "$height" --packet-size "$packet_size" \
                --verify 1 --ring "$ring" > "$out" 2>&1 & ;;
        arv)
            ip netns exec "$pc" timeout $((seconds + 30)) arv-camera-test-0.8 -n "$cam_ip" -w "$width" -h "$height" \
                -f "$fps" -i "$packet_size" --duration="$seconds" > "$out" 2>&1 & ;;
    esac
    client=$!
    wait "$client"
    local rc=$?
    client=""
    return $rc
}

# completed, own-lost, mismatched and resend requests as the client reported them
report_of() {
    local name="$1" out="$logs/$1"
    case "$name" in
        dadad*)
            sed -n 's/.*frames_completed=\([0-9]*\) frames_lost=\([0-9]*\).* resend_requests=\([0-9]*\).* mismatched_frames=\([0-9]*\).*/\1 \2 \4 \3/p' \
                "$out" | tail -1 ;;
        arv)
            awk -F'= *' '/^n_completed_buffers/ { done = $2 } /^n_failures|^n_underruns|^n_aborted|^n_missing_frames/ { own += $2 }
                /^n_resend_requests/ { asked = $2 } END { if (done != "") print done, own + 0, "-", asked }' "$out" ;;
    esac
}

echo "== packet resend under loss over one veth link: ${width}x${height} Mono8 at $fps frames/s, SCPS $packet_size," \
     "$seconds s per run, $rounds round(s), loss on every stream packet (resends included)$([ "$requests" = 1 ] &&
     echo " and on resend requests"), $(nproc) cores, $(uname -r), load $(load1) at start"
printf '%-5s %-10s %5s %6s %9s %6s %7s %8s %10s %9s %9s %6s\n' loss client round sent completed lost "lost%" \
    own-lost mismatched requests dropped load1
failed=0
totals="$logs/totals"
: > "$totals"
for loss in $losses; do
    for round in $(seq 1 "$rounds"); do
        order="$clients"
        # the other way round every second round: a machine that grows busier weighs on both
        [ $((round % 2)) = 0 ] && order="$(echo "$clients" | tr ' ' '\n' | tac | tr '\n' ' ')"
        for name in $order; do
            ip netns exec "$cam" "$gvsim" --address "$cam_ip" --serial RSSIM --frame-rate "$fps" --width "$width" \
                --height "$height" --resend 1 --image pattern > "$logs/gvsim" 2>&1 &
            sender=$!
            wait_port || exit 1
            set_loss "$loss" || { echo "resend-bench: no nftables rules in the camera namespace" >&2; exit 1; }
            run_client "$name"
            rc=$?
            load=$(load1)
            sent=$(counted leaders) dropped=$(counted stream)
            kill -TERM "$sender" 2>/dev/null
            wait "$sender" 2>/dev/null
            sender=""
            read -r completed own mismatched asked <<< "$(report_of "$name")"
            if [ -z "${completed:-}" ]; then
                failed=1
                echo "    $name ended with status $rc and no report:"
                tail -5 "$logs/$name" | sed 's/^/    /'
                continue
            fi
            # this library's receiver ends with 1 when no frame came at all: its report still counts
            [ "$rc" = 0 ] || echo "    $name ended with status $rc"
            lost=$((sent > completed ? sent - completed : 0))
            awk -v loss="$loss" -v name="$name" -v round="$round" -v sent="$sent" -v done="$completed" -v lost="$lost" \
                -v own="$own" -v mis="$mismatched" -v asked="$asked" -v dropped="$dropped" -v load="$load" 'BEGIN {
                    printf "%-5s %-10s %5d %6d %9d %6d %7.2f %8s %10s %9s %9s %6s\n", loss, name, round, sent, done, lost,
                        (sent > 0 ? 100 * lost / sent : 0), own, mis, asked, dropped, load }'
            echo "$loss $name $sent $lost $mismatched" >> "$totals"
            [ "$mismatched" = - ] || [ "$mismatched" = 0 ] || failed=1
        done
    done
done
echo "== frames lost over all rounds"
printf '%-5s %-10s %7s %6s %7s\n' loss client sent lost "lost%"
awk '{ key = $1 " " $2; sent[key] += $3; lost[key] += $4; if (!(key in seen)) { seen[key] = 1; order[n++] = key } }
    END { for (i = 0; i < n; i++) { split(order[i], k, " ")
            printf "%-5s %-10s %7d %6d %7.2f\n", k[1], k[2], sent[order[i]], lost[order[i]],
                (sent[order[i]] > 0 ? 100 * lost[order[i]] / sent[order[i]] : 0) } }' "$totals"
if [ -n "$max_lost" ]; then
    over=$(awk -v max="$max_lost" '$2 ~ /^dadad/ { key = $1 " " $2; sent[key] += $3; lost[key] += $4 }
        END { for (k in sent) if (sent[k] == 0 || 100 * lost[k] / sent[k] > max) print k }' "$totals")
    if [ -n "$over" ]; then
        echo "resend-bench: more than $max_lost % of the frames lost (or none sent): $over" >&2
        failed=1
    fi
fi
echo "== load $(load1) at the end"
exit "$failed"
