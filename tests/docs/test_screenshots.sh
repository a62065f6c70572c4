#!/usr/bin/env bash
# The README's pictures can be made again from the program as it is now: scripts/screenshots.sh
# runs into the build folder, and each picture it names is a PNG. They are not compared.
set -euo pipefail
velmora=$1
source_dir=${VELMORA_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
out=$(dirname "$velmora")/screenshots
rm -rf "$out"
bash "$source_dir/scripts/screenshots.sh" "$velmora" "$out"
for name in main menu-file find line-count word-count http sendmail netsend version; do
    [ "$(head -c 8 "$out/$name.png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] \
        || { echo "FAIL: no picture $name.png" >&2; exit 1; }
    grep -q "docs/screenshots/$name.png" "$source_dir/README.md" \
        || { echo "FAIL: the README shows no $name.png" >&2; exit 1; }
done
echo PASS
