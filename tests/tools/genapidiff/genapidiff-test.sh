#!/usr/bin/env bash
# The differential check on the makers' description files: our GenApi layer against the independent
# evaluator, reads and writes, over zeroed, two patterned and all-ones register memories; the
# evaluator's known faults, each of which must be traced to its class; and a file with text before
# its XML. Fails on any difference not traced to a known difference between the two; skips (77)
# where the shared description folder is absent.
set -u -o pipefail
tool="$1"
folder="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rc=0
known="$("$tool" --seed 1 "$here/known-faults.xml" 2>/dev/null)" || { echo "a known fault is untraced:"; echo "$known"; rc=1; }
for class in structreg-condition bool-variable int64-converter abs-zero address-wrap shift-count range-unchecked \
    value-copy-ignored held-int64-max error-unchecked; do
    grep -Eq "[ =]$class=[1-9]" <<<"$known" || { echo "known fault $class not traced"; rc=1; }
done

shopt -s nullglob
files=("$folder"/*.xml)
if [ "${#files[@]}" -eq 0 ]; then
    echo "no description files in $folder: skipped"
    exit 77
fi
for seed in 0 1 7 0xFFFFFFFF; do
    details="$(mktemp)"
    "$tool" --seed "$seed" --details "$details" "${files[@]}" 2>/dev/null || rc=1
    grep -a UNTRACED "$details" | head -20
    rm -f "$details"
done

# a line of text before the XML leaves the file compared; a text holding '<' is refused with a reason
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
{ printf 'Camera description file\r\n'; cat "${files[0]}"; } >"$scratch/leading-text.xml"
{ printf 'Camera <model> description\n'; cat "${files[0]}"; } >"$scratch/leading-tag.xml"
if ! "$tool" --seed 0 "$scratch/leading-text.xml" 2>/dev/null | grep -Eq '^leading-text\.xml \(0\) reads +[1-9]'; then
    echo "a description after a line of text was not compared"
    rc=1
fi
refused="$("$tool" --seed 0 "$scratch/leading-tag.xml" 2>/dev/null)"
if [ $? -eq 0 ] || ! grep -q '^leading-tag\.xml *not loaded by ours: .' <<<"$refused"; then
    echo "a leading text holding '<' was not refused with a reason: $refused"
    rc=1
fi
exit "$rc"
