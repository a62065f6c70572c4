#!/usr/bin/env bash
# The manual pages, English and Japanese, as the build makes them: man renders each without a
# warning, each names every option that `velmora --help` lists, and the version the program prints.
set -euo pipefail
velmora=$1
build=$(dirname "$velmora")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

options=$("$velmora" --help | grep -oE '^ +-[-a-z]+' | tr -d ' ' || true)
[ -n "$options" ] || fail "--help lists no option"
version=$("$velmora" --version)
for page in "$build/man/velmora.1" "$build/man/ja/velmora.1"; do
    [ -f "$page" ] || fail "not made: $page"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
    for option in $options; do
        grep -qF -- "$option" <<<"$text" || fail "$page does not name $option"
    done
    grep -qF -- "$version" <<<"$text" || fail "$page does not show \"$version\""
done
echo PASS
