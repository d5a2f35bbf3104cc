#!/usr/bin/env bash
# The natives of the two Java classes, as javap reads them from the jar, are exactly the checked-in list of
# names and descriptors (natives.list); prints the differences otherwise.
# Usage: javap-natives-test.sh JAVAP JAR LIST
set -u -o pipefail
javap="${1:?usage: javap-natives-test.sh JAVAP JAR LIST}"
jar="${2:?}"
list="${3:?}"
expected=$(grep -v '^#' "$list" | grep . | sort)
actual=$(for class in com/company/dadad/impl/JniApi com/company/dadad/internal/impl/JniInternalApi; do
    "$javap" -s -p -classpath "$jar" "${class//\//.}" | awk -v class="$class" '
        / native / { name = $0; sub(/\(.*/, "", name); sub(/.* /, "", name); native = 1; next }
        native && /descriptor:/ { print class, name, $2; native = 0 }'
done | sort)
if [ -z "$actual" ]; then
    echo "no natives read from $jar"
    exit 1
fi
if [ "$expected" != "$actual" ]; then
    diff <(echo "$expected") <(echo "$actual") | sed 's/^</only in the list:/; s/^>/only in the jar: /'
    exit 1
fi
echo "$(grep -c . <<<"$actual") natives match the list"
