#!/usr/bin/env bash
# Formats the project's own C and C++ sources with .clang-format. With --check it changes nothing and
# fails on any difference (scripts/test.sh runs it so). The sources are the files git knows or would
# add, less those made by a generator and third-party files (none today), listed below.
set -u -o pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
clang_format="${CLANG_FORMAT:-clang-format}"

# made by Infra/Src/Utils/gen_codepage_tables.py, which a test compares byte for byte
excluded='^(Infra/Src/Utils/CodePageTables\.cpp)$'

check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: format.sh [--check]" >&2; exit 2 ;;
esac
command -v "$clang_format" >/dev/null || { echo "format: $clang_format not found (run scripts/install-deps.sh)" >&2; exit 1; }

cd "$top" || exit 1
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' '*.inc'
    else
        find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.inc' \) \
            -print | sed 's|^\./||'
    fi | grep -Ev "$excluded" | sort -u
}

mapfile -t files < <(sources)
[ "${#files[@]}" -gt 0 ] || { echo "format: no sources found" >&2; exit 1; }
if [ "$check" = 1 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --style=file --dry-run -Werror \
        || { echo "format: sources differ from .clang-format (run scripts/format.sh)" >&2; exit 1; }
else
    printf '%s\0' "${files[@]}" | xargs -0 "$clang_format" --style=file -i
fi
