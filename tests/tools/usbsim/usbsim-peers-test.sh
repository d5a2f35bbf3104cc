#!/usr/bin/env bash
# The libusb stand-in under an independent USB3 Vision client: Debian's arv-tool-0.8 and
# arv-camera-test-0.8 run with the stand-in first in LD_LIBRARY_PATH and their cameras from a
# description (DADAD_USBSIM), each in a fresh network namespace, since they also run GigE Vision
# discovery. arv-tool lists the camera, reads features and downloads its GenICam file byte for byte;
# arv-camera-test streams 10 s without a failed frame, free running and with chunk payloads, at 1 and
# 10 MB frames. Prints "N passed, N failed".
set -u -o pipefail
libdir="${1:?usage: usbsim-peers-test.sh STANDIN_LIBDIR CAMERA_XML}"
xml="${2:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/usbsim-peers.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# runs a client over the stand-in with a description, in a network namespace of its own
client() {
    local description="$1"
    shift
    DADAD_USBSIM="$description" LD_LIBRARY_PATH="$libdir" timeout 120 unshare -n "$@"
}

# ---- arv-tool: the list, features, the GenICam file
cat > "$scratch/one.desc" <<'DESC'
report = 1
[camera]
serial = USBSIM42
width = 1000
height = 1000
DESC
client "$scratch/one.desc" arv-tool-0.8 > "$scratch/list" 2> "$scratch/list.err"
check "arv-tool lists the camera with its vendor and serial" grep -qx 'Dadad-[0-9A-F]*-USBSIM42 (USB3)' "$scratch/list"
check "arv-tool lists it alone" test "$(wc -l < "$scratch/list")" = 1
check "the stand-in was the libusb it called" grep -q '^usbsim: report: inits=[1-9]' "$scratch/list.err"
client "$scratch/one.desc" arv-tool-0.8 control DeviceVendorName DeviceModelName DeviceSerialNumber Width \
    > "$scratch/control" 2> /dev/null
printf '%s\n' 'DeviceVendorName = Dadad' 'DeviceModelName = U3VSimulator' 'DeviceSerialNumber = USBSIM42' \
    'Width = 1000 min:1 max:8192' > "$scratch/control.want"
check "arv-tool reads vendor, model, serial and Width" sh -c "tail -n +2 '$scratch/control' | diff -u '$scratch/control.want' -"
client "$scratch/one.desc" arv-tool-0.8 genicam > "$scratch/genicam" 2> /dev/null
tail -n +2 "$scratch/genicam" > "$scratch/got.xml"
size=$(stat -c %s "$xml")
check "arv-tool downloads the camera's GenICam file byte for byte" cmp -s -n "$size" "$scratch/got.xml" "$xml"
check "and nothing else but its closing newline" test "$(stat -c %s "$scratch/got.xml")" = $((size + 1))

# ---- two cameras, and a description the stand-in refuses
cat > "$scratch/two.desc" <<'DESC'
[camera]
serial = FIRST1
[camera]
serial = SECOND2
bus = 3
address = 7
speed = 480
DESC
client "$scratch/two.desc" arv-tool-0.8 > "$scratch/two" 2>&1
check "arv-tool lists both described cameras" \
    test "$(grep -c -e '-FIRST1 (USB3)$' -e '-SECOND2 (USB3)$' "$scratch/two")" = 2
printf '[camera]\ncolour = blue\n' > "$scratch/bad.desc"
client "$scratch/bad.desc" arv-tool-0.8 > "$scratch/bad" 2>&1
check "a broken description is named on standard error" grep -q "usbsim: .*line 2: unknown camera key 'colour'" "$scratch/bad"
check "and its program sees no camera" grep -q 'No device found' "$scratch/bad"

# ---- arv-camera-test: 10 s per stream, asynchronous transfers
# NAME WIDTH HEIGHT RATE OPTIONS...
stream() {
    local name="$1" width="$2" height="$3" rate="$4"
    shift 4
    printf 'report = 1\n[camera]\nserial = STREAM1\nwidth = %s\nheight = %s\nframe-rate = %s\n' \
        "$width" "$height" "$rate" > "$scratch/$name.desc"
    client "$scratch/$name.desc" arv-camera-test-0.8 --duration=10 "$@" > "$scratch/$name" 2>&1
    local completed failures underruns submits
    completed=$(sed -n 's/^n_completed_buffers *= *//p' "$scratch/$name")
    failures=$(sed -n 's/^n_failures *= *//p' "$scratch/$name")
    underruns=$(sed -n 's/^n_underruns *= *//p' "$scratch/$name")
    submits=$(sed -n 's/^usbsim: report: .* submits=\([0-9]*\) .*/\1/p' "$scratch/$name")
    echo "  $name: completed=${completed:-?} failures=${failures:-?} underruns=${underruns:-?} submits=${submits:-?}"
    # at least half the frames the camera makes in 10 s, on a busy machine; underruns are the client
    # finding no free buffer when a frame starts, which a loaded host causes, so they are shown, not judged
    [ -n "$completed" ] && [ "$completed" -ge $((rate * 10 / 2)) ] && [ "$failures" = 0 ] \
        && { [ "$*" = "" ] || [ "${submits:-0}" -gt 0 ]; }
}
check "arv-camera-test streams 1 MB frames free running" stream free1 1000 1000 100 -s async
check "arv-camera-test streams 10 MB frames free running" stream free10 4000 2500 20 -s async
check "arv-camera-test streams 1 MB frames with chunks" stream chunk1 1000 1000 100 -s async -u Timestamp,FrameID
check "arv-camera-test streams 10 MB frames with chunks" stream chunk10 4000 2500 20 -s async -u Timestamp,FrameID
check "the chunks reach the client" grep -q '^ChunkFrameID = [1-9]' "$scratch/chunk10"
check "arv-camera-test streams 1 MB frames in synchronous transfers" stream sync1 1000 1000 100

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
