#!/usr/bin/env bash
# Installs what is missing, builds the library and its sample, brings up a private test network
# with one fake GigE Vision camera, runs the sample on the network's PC side, and removes the network.
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build"

"$top/scripts/install-deps.sh" || exit 1
mkdir -p "$build"
cmake -S "$top" -B "$build" -G Ninja >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; echo "demo: configure failed" >&2; exit 1; }
ninja -C "$build" GrabDemo || { echo "demo: build failed" >&2; exit 1; }
echo "== the sample, inside a private test network with one fake camera"
"$top/tools/testnet/testnet" run --cameras 1 -- "$build/samples/GrabDemo"
