#!/usr/bin/env bash
# What `cmake --install` puts in place for the desktop: the desktop entry, the icon and the
# AppStream metadata, valid and naming each other; the Windows version resource compiles where
# windres is installed; `velmora --version` answers.
set -euo pipefail
velmora=$1
build=$(dirname "$velmora")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "$("$velmora" --version)" = "Velmora 1.03.0004" ] || fail "--version: $("$velmora" --version)"

cmake --install "$build" --prefix "$work/usr" >"$work/install.log" || fail "$(cat "$work/install.log")"
prefix=$work/usr
desktop=$prefix/share/applications/org.velmora.Velmora.desktop
icon=$prefix/share/icons/hicolor/scalable/apps/org.velmora.Velmora.svg
metainfo=$prefix/share/metainfo/org.velmora.Velmora.metainfo.xml
for file in "$prefix/bin/velmora" "$desktop" "$icon" "$metainfo" "$prefix/share/man/man1/velmora.1" \
    "$prefix/share/man/ja/man1/velmora.1"; do
    [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# Hints are fine; errors and warnings are not.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
if grep -qiE 'error|warning' <<<"$report"; then fail "desktop-file-validate: $report"; fi
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli: $report"

# The three name each other, and the entry starts the installed program.
grep -qx 'Icon=org.velmora.Velmora' "$desktop" || fail "the entry names another icon"
grep -qE '^Exec=velmora( |$)' "$desktop" || fail "the entry starts another program"
grep -q '<launchable type="desktop-id">org.velmora.Velmora.desktop</launchable>' "$metainfo" \
    || fail "the metadata names another desktop entry"
grep -q '<binary>velmora</binary>' "$metainfo" || fail "the metadata names another binary"
/usr/bin/python3 - "$icon" <<'PY' || fail "the icon is no SVG"
import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag
PY

# The version resource, compiled as the Windows build does it.
if command -v x86_64-w64-mingw32-windres >/dev/null; then
    x86_64-w64-mingw32-windres --preprocessor=cpp -O coff \
        -i "$build/velmora.rc" -o "$work/velmora.res" \
        || fail "the version resource does not compile"
    x86_64-w64-mingw32-windres -J coff -O rc -i "$work/velmora.res" >"$work/decompiled.rc"
    for expected in 'FILEVERSION 1, 3, 0, 4' 'PRODUCTVERSION 1, 3, 0, 4' 'BLOCK "041104B0"' \
        'VALUE "FileVersion", "1.03.0004"' 'VALUE "ProductVersion", "1.03.0004"' \
        'VALUE "ProductName", "Velmora"' 'VALUE "InternalName", "Velmora"' \
        'VALUE "OriginalFilename", "Velmora.exe"' 'VALUE "Translation", 0x411, 1200' \
        'LANGUAGE 17, 1' 'FILEOS 0x4' 'FILETYPE 0x1'; do
        grep -qF "$expected" "$work/decompiled.rc" || fail "the resource lacks: $expected"
    done
else
    # Counted as a skip, so that a run without it never passes for a whole one.
    echo "SKIP: x86_64-w64-mingw32-windres is not installed: the version resource was not compiled"
    exit 77
fi
echo PASS
