#!/usr/bin/env bash
# The simulator in test networks of its own (tools/testnet --sims): arv-tool downloads its zipped
# GenICam file and gets the file itself, and reads and writes its common features; a network with
# simulators leaves nothing behind, also when a simulator does not start. Prints "N passed, N failed".
set -u -o pipefail
testnet="${1:?usage: gvsim-peers-test.sh TESTNET GVSIM GVSIM_XML}"
gvsim="${2:?}"
xml="${3:?}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); echo "ok   - $what"; else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

scratch=$(mktemp -d /tmp/gvsim-peers.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# zipped file: the first URL names a .zip and the client unpacks the file the simulator holds
printf 'xml-zip=1\n' > "$scratch/zip.cfg"
"$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/zip.cfg" -- sh -c '
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control GevFirstURL > "$1/url" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" genicam > "$1/got.xml" 2>&1' sh "$scratch"
check "the first URL names the zipped file" grep -q '^GevFirstURL = Local:gvsim.zip;100000;' "$scratch/url"
check "arv-tool unpacks the simulator's own file" cmp -s -n "$(stat -c %s "$xml")" "$scratch/got.xml" "$xml"

# the common features through the independent client, each call a connection of its own: every added
# feature's initial value and a new one read back (selectors before the features they select), one
# value per selector entry, PixelSize after PixelFormat, and a frame rate the camera itself refuses
cat > "$scratch/table" <<'TABLE'
AcquisitionFrameRateEnable false true
AcquisitionLineRate 10000 2500.5
AcquisitionLineRateEnable false true
ExposureAuto Off Continuous
ExposureMode Timed TriggerWidth
TriggerSelector FrameStart LineStart
TriggerMode Off On
TriggerSource Software Line6
TriggerActivation RisingEdge FallingEdge
TriggerDelay 0 12.5
GainRaw 1 2.5
Gamma 1 0.5
GainAuto Off Once
BlackLevelSelector All All
BlackLevel 0 17
BlackLevelAuto Off Continuous
BalanceWhiteAuto Off Once
BalanceRatioSelector Red Blue
BalanceRatio 1 1.75
ReverseX false true
ReverseY false true
Brightness 50 70
Contrast 50 30
Sharpness 0 5
SharpnessAuto false true
SharpnessEnabled Off On
Hue 50 10
Saturation 50 90
LineSelector Line0 Line3
LineSource ExposureActive LightTrigger
LineDebouncerTimeAbs 0 20
UserOutputSelector UserOutput0 UserOutput4
UserOutputValue false true
GevGVSPExtendedIDMode Off On
GevCurrentIPConfigurationDHCP true false
GevCurrentIPConfigurationPersistentIP false true
GevGVCPHeartbeatDisable false true
GevPersistentIPAddress 0 3232235876
GevPersistentSubnetMask 0 4294967040
GevPersistentDefaultGateway 0 3232235777
TABLE
awk '{print $1 " = " $2}' "$scratch/table" > "$scratch/initial.want"
awk '{print $1 " = " $3}' "$scratch/table" > "$scratch/after.want"
per_entry="TriggerSelector=FrameStart TriggerMode=Off TriggerSource=Line0 TriggerActivation=FallingEdge
    TriggerSelector=AcquisitionStart TriggerMode=On TriggerSource=Software TriggerActivation=RisingEdge
    TriggerSelector=LineStart TriggerMode=On TriggerSource=Line4 TriggerActivation=FallingEdge
    BalanceRatioSelector=Red BalanceRatio=0.5 BalanceRatioSelector=Green BalanceRatio=1.25
    BalanceRatioSelector=Blue BalanceRatio=2
    LineSelector=Line0 LineSource=ExposureActive LineSelector=Line1 LineSource=FrameTriggerWait
    LineSelector=Line2 LineSource=Timer0Active LineSelector=Line3 LineSource=UserOutput0
    LineSelector=Line4 LineSource=AcquisitionTriggerWait LineSelector=Line5 LineSource=LightTrigger
    LineSelector=Line6 LineSource=FrameTriggerWait
    UserOutputSelector=UserOutput0 UserOutputValue=true UserOutputSelector=UserOutput1 UserOutputValue=false
    UserOutputSelector=UserOutput2 UserOutputValue=true UserOutputSelector=UserOutput3 UserOutputValue=true
    UserOutputSelector=UserOutput4 UserOutputValue=false"
# read back in a new connection, each selector written again and its feature read: "A=x" as "A = x"
for word in $per_entry; do echo "${word%%=*} = ${word#*=}"; done > "$scratch/entries.want"
per_entry_reads=$(for word in $per_entry; do
    case "$word" in *Selector=*) printf '%s ' "$word" ;; *) printf '%s ' "${word%%=*}" ;; esac
done)
printf '%s\n' 'PixelFormat = RGB8' 'PixelSize = Bpp24' 'PixelFormat = Mono16' 'PixelSize = Bpp16' \
    'PixelFormat = BayerRG8' 'PixelSize = Bpp8' > "$scratch/size.want"
"$testnet" run --cameras 0 --sims 1 --gvsim "$gvsim" -- sh -c '
    names=$(cut -d" " -f1 "$1/table")
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control $names > "$1/initial" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control $(awk "{print \$1 \"=\" \$3}" "$1/table") > "$1/written" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control $names > "$1/after" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control $2 > "$1/entries.written" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control $3 > "$1/entries" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control PixelFormat=RGB8 PixelSize PixelFormat=Mono16 PixelSize \
        PixelFormat=BayerRG8 PixelSize > "$1/size" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control ExposureTime=20000 AcquisitionFrameRate=100 \
        AcquisitionFrameRate > "$1/refused" 2>&1
    arv-tool-0.8 -a "$TESTNET_SIM_IPS" control AcquisitionFrameRate=50 AcquisitionFrameRate > "$1/accepted" 2>&1
' sh "$scratch" "$per_entry" "$per_entry_reads"
# "Name = value": limits and units dropped
values() { sed -e 's/ \([A-Za-z]* \)\{0,1\}min:.*$//' "$1"; }
same() { values "$1" | diff -u "$2" - >&2; }
check "arv-tool reads every added feature's initial value" same "$scratch/initial" "$scratch/initial.want"
check "arv-tool writes every added feature" same "$scratch/written" "$scratch/after.want"
check "arv-tool reads the new values back" same "$scratch/after" "$scratch/after.want"
check "arv-tool writes a value per selector entry" same "$scratch/entries.written" "$scratch/entries.want"
check "selected features keep one value per entry" same "$scratch/entries" "$scratch/entries.want"
check "PixelSize follows PixelFormat" same "$scratch/size" "$scratch/size.want"
check "the camera refuses a frame period shorter than the exposure" \
    grep -q '^AcquisitionFrameRate write error:.*invalid-parameter' "$scratch/refused"
check "the refused rate leaves the rate" grep -qx 'AcquisitionFrameRate = 25 Hz min:0.1 max:100000' "$scratch/refused"
check "a period of the exposure is taken" grep -qx 'AcquisitionFrameRate = 50 Hz min:0.1 max:100000' "$scratch/accepted"

# the command reports what it ran in, so that the test knows what to look for afterwards
cat > "$scratch/report" <<'SH'
#!/bin/sh
echo "$TESTNET_PC_NS $TESTNET_CAMERA_NS $TESTNET_SIM_NS" > "$1"
echo "$TESTNET_CAMERA_PIDS $TESTNET_SIM_PIDS" >> "$1"
arv-tool-0.8 > "$1.list" 2>&1
SH
chmod +x "$scratch/report"
left_nothing() {
    local names pids ns pid st
    names=$(sed -n 1p "$1") pids=$(sed -n 2p "$1")
    [ -n "$names" ] || return 1
    for ns in $names; do [ ! -e "/run/netns/$ns" ] || { echo "  namespace $ns left"; return 1; }; done
    for pid in $pids; do
        st=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
        [ -z "$st" ] || [ "$st" = Z ] || { echo "  pid $pid left"; return 1; }
    done
}
"$testnet" run --cameras 1 --sims 2 --nics 2 --gvsim "$gvsim" -- "$scratch/report" "$scratch/mixed"
check "a network of a camera and two simulators runs" test $? = 0
check "discovery lists both simulators" test "$(grep -c 'Simulator-SIM[01] ' "$scratch/mixed.list")" = 2
check "nothing left after it" left_nothing "$scratch/mixed"

# a simulator that refuses its configuration: up fails and removes what it made
printf 'width=wide\n' > "$scratch/bad.cfg"
# the network's names carry the pid of `up` (other tests make networks at the same time)
"$testnet" up --state "$scratch/broken" --cameras 0 --sims 1 --gvsim "$gvsim" --sim-config "$scratch/bad.cfg" \
    >/dev/null 2>&1 &
upid=$!
wait "$upid"
check "up fails when a simulator does not start" test $? != 0
check "no namespace left after the failed up" test -z "$(ls /run/netns 2>/dev/null | grep "^dd$upid-")"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
