#!/usr/bin/env bash
# The installed headers as a user's compiler sees them: installed into a scratch prefix, each one compiles
# alone (C++17; the handle-based C interface's header also as C99, the object C interface's as C11) with
# nothing but the prefix's include folder; exactly the listed headers are installed, all under include/dadad.
# Usage: installed-headers-test.sh BUILD_DIR
set -u -o pipefail
build="${1:?usage: installed-headers-test.sh BUILD_DIR}"
cxx="${CXX:-c++}"
cc="${CC:-cc}"
pass=0 fail=0
check() { local what="$1"; shift; if "$@"; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL - $what"; fi; }

prefix=$(mktemp -d /tmp/installed-headers.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
include="$prefix/include"

check "include/ holds the dadad folder alone" test "$(ls "$include")" = dadad
mapfile -t listed < <(grep -v '^$' "$build/installed-headers.txt")
mapfile -t installed < <(cd "$include/dadad" && find . -type f | sed 's|^\./||' | sort)
check "the installed headers are the listed ones" test "${listed[*]}" = "${installed[*]}"

for header in "${listed[@]}"; do
    check "$header compiles alone as C++17" \
        "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I "$include/dadad" -x c++ - <<<"#include <$header>"
done
check "GenICam/PYXApi.h compiles alone as C99" \
    "$cc" -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include/dadad" -x c - <<<"#include <GenICam/PYXApi.h>"
check "GenICam/ObjectApi.h compiles alone as C11" \
    "$cc" -std=c11 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include/dadad" -x c - <<<"#include <GenICam/ObjectApi.h>"

echo "$pass passed, $fail failed (${#listed[@]} headers)"
[ "$fail" = 0 ]
