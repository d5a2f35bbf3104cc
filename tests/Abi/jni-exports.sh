#!/usr/bin/env bash
# libdadad.so built with the Java bindings exports exactly the load hook JNI_OnLoad and one JNI_<method> per
# native of the list (tests/Java/natives.list), no more and no fewer JNI_ names.
# Usage: jni-exports.sh LIBRARY LIST
set -u -o pipefail
lib="${1:?usage: jni-exports.sh LIBRARY LIST}"
list="${2:?usage: jni-exports.sh LIBRARY LIST}"
expected=$({ echo JNI_OnLoad; grep -v '^#' "$list" | awk 'NF { print "JNI_" $2 }'; } | sort)
actual=$(nm -D --defined-only --format=posix "$lib" | awk '$1 ~ /^JNI_/ && $2 == "T" { print $1 }' | sort)
if [ "$expected" != "$actual" ]; then
    diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing: /; s/^>/not a native of the list: /'
    exit 1
fi
echo "$(grep -c . <<<"$actual") JNI exports match the list"
