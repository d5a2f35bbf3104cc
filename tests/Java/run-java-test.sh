#!/usr/bin/env bash
# Runs one Java test program under the virtual machine's JNI checks (java -Xcheck:jni), in a working directory of
# its own whose logging configuration writes the library's lines to dadad.log there (the program finds the file
# through the property dadad.log). Fails on a non-zero exit and on any line of the JNI checks: "FATAL ERROR in
# native method", "WARNING in native method", "WARNING: JNI local refs" (a native past its local capacity), or a
# signal handler the virtual machine found replaced.
# PRELOAD, when not empty, is the compiler's AddressSanitizer runtime of a sanitizer build and the C++ runtime after
# it (LD_PRELOAD's list): the first must come first in the process, and the virtual machine handles SIGSEGV itself
# and leaks at its exit (jvm.asan.supp names the one fault of java's own that AddressSanitizer sees).
# With --empty-namespace the program runs in a network namespace of its own with one card and no camera.
# Usage: run-java-test.sh [--empty-namespace] JAVA CLASSPATH LIBDIR PRELOAD MAINCLASS [ARGS...]
set -u -o pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
empty=0
if [ "${1:-}" = --empty-namespace ]; then
    empty=1
    shift
fi
java="${1:?usage: run-java-test.sh [--empty-namespace] JAVA CLASSPATH LIBDIR PRELOAD MAINCLASS [ARGS...]}"
classpath="${2:?}"
libdir="${3:?}"
preload="${4?}"
main="${5:?}"
shift 5

work=$(mktemp -d /tmp/javatest.XXXXXX)
trap 'rm -rf "$work"' EXIT
cat >"$work/SDKLOG_default.properties" <<PROPERTIES
log4cpp.rootCategory=ERROR
log4cpp.category.dadad=ERROR, F
log4cpp.appender.F=FileAppender
log4cpp.appender.F.fileName=$work/dadad.log
log4cpp.appender.F.layout=PatternLayout
log4cpp.appender.F.layout.ConversionPattern=%m%n
PROPERTIES
: >"$work/dadad.log"

command=(env)
if [ -n "$preload" ]; then
    command+=(LD_PRELOAD="$preload" ASAN_OPTIONS=handle_segv=0:detect_leaks=0:suppressions="$here/jvm.asan.supp")
fi
command+=("$java" -Xcheck:jni -Djava.library.path="$libdir" -Ddadad.log="$work/dadad.log" -cp "$classpath" "$main" "$@")
if [ "$empty" = 1 ]; then
    # the namespace ends with the program, its only process
    command=(unshare --net -- sh -c 'ip link set lo up && ip link add v0 type veth peer name v1 &&
        ip addr add 10.79.0.1/24 dev v0 && ip link set v0 up && ip link set v1 up && exec "$@"' sh "${command[@]}")
fi
(cd "$work" && "${command[@]}") 2>&1 | tee "$work/output"
status=${PIPESTATUS[0]}

fail=0
if [ "$status" != 0 ]; then
    echo "run-java-test: $main exited with $status"
    fail=1
fi
if grep -q -e 'FATAL ERROR in native method' -e 'WARNING in native method' -e 'WARNING: JNI local refs' \
    -e 'handler modified' "$work/output"; then
    echo "run-java-test: the JNI checks reported the lines above"
    fail=1
fi
if [ "$fail" != 0 ]; then
    echo "---- the library's log (dadad.log), last 50 lines"
    tail -n 50 "$work/dadad.log"
fi
exit "$fail"
