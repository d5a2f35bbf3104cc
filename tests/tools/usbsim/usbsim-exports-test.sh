#!/usr/bin/env bash
# The libusb stand-in has the real library's face: soname libusb-1.0.so.0, every function Debian's
# libusb-1.0 exports (unversioned, as there), and besides them only its control face (Dadad::UsbSim).
set -u -o pipefail
standin="${1:?usage: usbsim-exports-test.sh STANDIN DEBIAN_LIBUSB}"
debian="${2:?}"
fail=0
exports() { nm -D --defined-only "$1" | awk '{print $3}' | sort; }

soname=$(readelf -d "$standin" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libusb-1.0.so.0 ] || { echo "FAIL - soname is '$soname'"; fail=1; }
missing=$(comm -23 <(exports "$debian") <(exports "$standin"))
[ -z "$missing" ] || { echo "FAIL - missing: $missing"; fail=1; }
extra=$(comm -13 <(exports "$debian") <(exports "$standin") | grep -v '^_ZN5Dadad6UsbSim')
[ -z "$extra" ] || { echo "FAIL - exported besides: $extra"; fail=1; }
versioned=$(exports "$standin" | grep '@')
[ -z "$versioned" ] || { echo "FAIL - versioned: $versioned"; fail=1; }
count=$(exports "$debian" | grep -c '^libusb_')
echo "$count functions of $debian, all exported"
exit "$fail"
