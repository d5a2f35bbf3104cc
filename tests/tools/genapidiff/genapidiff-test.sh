#!/usr/bin/env bash
# The differential check on the makers' description files: our GenApi layer against the independent
# evaluator over zeroed and two patterned register memories. Fails on any difference not traced to a
# known difference between the two; skips (77) where the shared description folder is absent.
set -u -o pipefail
tool="$1"
folder="$2"
shopt -s nullglob
files=("$folder"/*.xml)
if [ "${#files[@]}" -eq 0 ]; then
    echo "no description files in $folder: skipped"
    exit 77
fi
rc=0
for seed in 0 1 7; do
    details="$(mktemp)"
    "$tool" --seed "$seed" --details "$details" "${files[@]}" 2>/dev/null || rc=1
    grep -a UNTRACED "$details" | head -20
    rm -f "$details"
done
exit "$rc"
