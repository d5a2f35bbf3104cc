#!/usr/bin/env bash
# The GenICam file download of one emulated USB3 Vision camera over the libusb stand-in, each
# transaction answered after a fixed latency: this library's device (U3VStack.Device.XmlDownloadBench)
# beside Debian's arv-tool-0.8 genicam over the same stand-in and the same camera. Both are timed the
# same way, from the camera's transaction log: the reads of the file, and the time from the first to the
# last. arv-tool runs in a
# network namespace of its own, since it also runs GigE Vision discovery.
#
# usage: bench/U3VStack/Device/xml-download-bench.sh BUILD_DIR [LATENCY_MS] [XML]
#   LATENCY_MS 1 by default; XML a real camera's description, ../shared/genicam-xml/PGR_GS3_U3_51S5M.xml
#   by default (skipped, exit 0, when absent)
set -u -o pipefail
build="${1:?usage: xml-download-bench.sh BUILD_DIR [LATENCY_MS] [XML]}"
latency="${2:-1}"
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
xml="${3:-$top/../shared/genicam-xml/PGR_GS3_U3_51S5M.xml}"
[ -f "$xml" ] || { echo "xml-download-bench: no $xml, skipped"; exit 0; }
command -v arv-tool-0.8 >/dev/null || { echo "xml-download-bench: no arv-tool-0.8" >&2; exit 1; }

scratch=$(mktemp -d /tmp/xml-download-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# ---- this library: the benchmark's mean over its repetitions at this latency
"$build/bench/U3VStack.Device.XmlDownloadBench" --benchmark_filter="BM_XmlDownload/latency_ms:$latency/" \
    --benchmark_format=json --benchmark_repetitions=3 > "$scratch/ours.json" 2> "$scratch/ours.err" \
    || { cat "$scratch/ours.err" >&2; exit 1; }
read -r ours_tx ours_ms < <(python3 -c '
import json, sys
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
print(sum(b["file_reads"] for b in runs) / len(runs), sum(b["log_ms"] for b in runs) / len(runs))' \
    "$scratch/ours.json")

# ---- arv-tool: the same camera from a description, three downloads
printf 'file-reads = 1\n[camera]\nserial = XMLBENCH\nxml = %s\nlatency-ms = %s\n' "$xml" "$latency" \
    > "$scratch/camera.desc"
arv_tx=0 arv_ms=0
for run in 1 2 3; do
    DADAD_USBSIM="$scratch/camera.desc" LD_LIBRARY_PATH="$build/tools/usbsim/lib" timeout 300 unshare -n \
        arv-tool-0.8 genicam > "$scratch/arv.xml" 2> "$scratch/arv.err" || { cat "$scratch/arv.err" >&2; exit 1; }
    line=$(grep '^usbsim: file reads:' "$scratch/arv.err") || { cat "$scratch/arv.err" >&2; exit 1; }
    tx=$(sed -n 's/.* reads=\([0-9]*\) .*/\1/p' <<< "$line")
    ms=$(sed -n 's/.* first-to-last-ms=\([0-9.]*\).*/\1/p' <<< "$line")
    arv_tx=$(python3 -c "print($arv_tx + $tx / 3)")
    arv_ms=$(python3 -c "print($arv_ms + $ms / 3)")
done

python3 - "$ours_tx" "$ours_ms" "$arv_tx" "$arv_ms" "$latency" "$(stat -c %s "$xml")" <<'PY'
import sys
ours_tx, ours_ms, arv_tx, arv_ms, latency, size = (float(v) for v in sys.argv[1:])
print(f"file {int(size)} bytes, latency {latency:g} ms per transaction")
print(f"{'client':<10} {'file reads':>12} {'file ms':>10}")
print(f"{'dadad':<10} {ours_tx:>12.0f} {ours_ms:>10.1f}")
print(f"{'arv-tool':<10} {arv_tx:>12.0f} {arv_ms:>10.1f}")
print(f"ratio dadad/arv-tool: file reads {ours_tx / arv_tx:.2f}, time {ours_ms / arv_ms:.2f}")
PY
