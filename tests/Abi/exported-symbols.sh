#!/usr/bin/env bash
# Every symbol libdadad.so defines for the dynamic linker matches a pattern of the allow list:
# the documented interfaces and nothing else (internal classes, log4cpp, the platform layers stay hidden).
set -u -o pipefail
lib="${1:?usage: exported-symbols.sh LIBRARY ALLOWLIST}"
allow="${2:?usage: exported-symbols.sh LIBRARY ALLOWLIST}"
patterns=$(grep -v -e '^#' -e '^[[:space:]]*$' "$allow")
exported=$(nm -D --defined-only --format=posix "$lib" | awk '{print $1}' | c++filt)
bad=0
while IFS= read -r sym; do
    [ -n "$sym" ] || continue
    if ! grep -q -E -x -f <(printf '%s\n' "$patterns") <<<"$sym"; then
        echo "not in the allow list: $sym"
        bad=1
    fi
done <<<"$exported"
echo "$(grep -c . <<<"$exported") exported symbols checked"
exit "$bad"
