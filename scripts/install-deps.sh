#!/usr/bin/env bash
# Installs the Debian packages of one set:
#   --runtime  what libdadad.so needs to run (its shared libraries, and lspci, which discovery runs for PCI cards)
#   --build    the runtime set, compilers, CMake and the libraries' development files: enough to build the library
#   --test     (the default) everything the tests, benchmarks, test tools, samples and the demo need, as CI does
# Idempotent: packages already present are left alone and apt is not touched.
# Stops with a message naming what is missing when it cannot finish.
set -u -o pipefail

die() { printf 'install-deps: %s\n' "$*" >&2; exit 1; }

readonly JDK_HOME=/usr/lib/jvm/java-17-openjdk-amd64

set_name=test
case "${1:-}" in
    --runtime) set_name=runtime ;;
    --build) set_name=build ;;
    --test | "") set_name=test ;;
    -h | --help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown option '$1' (--runtime, --build or --test)" ;;
esac

runtime_packages=(
    # the libraries libdadad.so links
    liblog4cpp5v5 libpugixml1v5 libtinyxml2.6.2v5 libusb-1.0-0 zlib1g libzip4
    libavcodec59 libavformat59 libavutil57 libswscale6
    # the descriptions of PCI network cards
    pciutils
)
build_packages=(
    cmake ninja-build g++ pkg-config make
    liblog4cpp5-dev libpugixml-dev libtinyxml-dev libusb-1.0-0-dev
    zlib1g-dev libzip-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libx264-dev
)
test_packages=(
    # the format check (scripts/format.sh)
    clang-format
    # the fuzz targets: clang and its libFuzzer and sanitizer runtimes
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # Java bindings
    openjdk-17-jdk-headless
    # test peers and the private test network
    aravis-tools aravis-tools-cli iproute2 nftables procps util-linux
    # receive offload on a test card (coalesced datagrams)
    ethtool
    # decodes the simulator's traffic in a net test
    tshark
    # independent known answers for the digest and cipher tests
    openssl
    # the code page table generator (Infra/Src/Utils) and its check
    python3
    # independent GenICam evaluator the differential check links (a test tool only)
    libaravis-dev
    # independent reference for the image conversion tests and benchmarks (never linked into the library)
    libopencv-imgproc-dev
)

packages=("${runtime_packages[@]}")
[ "$set_name" = runtime ] || packages+=("${build_packages[@]}")
[ "$set_name" = test ] && packages+=("${test_packages[@]}")

[ "$(id -u)" = 0 ] || die "must run as root (it installs Debian packages; the tests create network namespaces)"
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null \
    || die "dpkg-query or apt-get not found: this script needs Debian 12 (bookworm)"

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)
    [ "$status" = installed ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # tshark's package would otherwise ask whether ordinary users may capture
    echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections 2>/dev/null || true
    # the package lists may be absent or stale on a fresh machine
    if ! apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/install-deps.$$.log 2>&1; then
        apt-get update >>/tmp/install-deps.$$.log 2>&1 || die "apt-get update failed (see /tmp/install-deps.$$.log)"
        apt-get install -y --no-install-recommends "${missing[@]}" >>/tmp/install-deps.$$.log 2>&1 \
            || die "could not install: ${missing[*]} (see /tmp/install-deps.$$.log)"
    fi
    rm -f /tmp/install-deps.$$.log
fi

# what the build and the tests call, checked after the install so that a broken package shows by name
commands=(lspci)
modules=()
if [ "$set_name" != runtime ]; then
    commands+=(cmake ninja g++ pkg-config)
    modules+=(log4cpp pugixml tinyxml libusb-1.0 zlib libzip libavcodec libavformat libavutil libswscale x264)
fi
if [ "$set_name" = test ]; then
    commands+=(clang-format ip nft ethtool setsid flock arv-fake-gv-camera-0.8 arv-tool-0.8 arv-camera-test-0.8 tshark
        openssl sha1sum md5sum gzip python3)
    modules+=(aravis-0.8)
fi
for c in "${commands[@]}"; do
    command -v "$c" >/dev/null || die "command '$c' is missing after the install"
done
for m in "${modules[@]}"; do
    pkg-config --exists "$m" || die "pkg-config module '$m' is missing after the install"
done
if [ "$set_name" = test ]; then
    [ -x "$JDK_HOME/bin/javac" ] && [ -f "$JDK_HOME/include/jni.h" ] \
        || die "JDK 17 not found at $JDK_HOME (package openjdk-17-jdk-headless)"
    "$JDK_HOME/bin/javac" -version 2>&1 | grep -q '^javac 17\.' || die "$JDK_HOME/bin/javac is not javac 17"
fi
exit 0
