#!/usr/bin/env bash
# Installs what is missing, builds the library, its sample and the GigE Vision simulator, brings up a
# private test network with one simulated camera, runs the sample on the network's PC side (it discovers
# the camera through the C handle interface, opens it and grabs frames), and removes the network. Exits
# with the sample's status.
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build"

"$top/scripts/install-deps.sh" || exit 1
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; echo "demo: configure failed" >&2; exit 1; }
ninja -C "$build" GrabDemo gvsim_program || { echo "demo: build failed" >&2; exit 1; }
echo "== the sample, inside a private test network with one simulated camera"
# the sample runs with the quiet logging configuration, offered in its working directory
work=$(mktemp -d /tmp/dadad-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$top/samples/SDKLOG_quiet.properties" "$work/SDKLOG_default.properties"
echo "(the library's lines outside its logger on standard error are expected here: README, \"Messages of a normal run\")"
(cd "$work" && "$top/tools/testnet/testnet" run --cameras 0 --sims 1 --gvsim "$build/tools/gvsim/gvsim" -- \
    "$build/samples/GrabDemo")
status=$?
# the picture the sample saved of its first frame outlives the working directory
if [ -f "$work/grabdemo-frame.ppm" ]; then
    cp "$work/grabdemo-frame.ppm" "$build/grabdemo-frame.ppm" && echo "== the first frame, as a picture: $build/grabdemo-frame.ppm"
fi
exit "$status"
