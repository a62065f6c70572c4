#!/usr/bin/env bash
# Builds the Debian package (installs what is missing first): bash scripts/package.sh
# Leaves velmora_<version>_amd64.deb, its debug symbols (velmora-dbgsym) and the .changes in dist/,
# and fails when lintian finds an error in them. Install it with: apt-get install ./dist/velmora_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" build package
cd "$root"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg --print-architecture)
# dpkg-buildpackage writes beside the source folder; only this version's files move into dist/.
rm -f ../velmora_"$version"_* ../velmora-dbgsym_"$version"_*
dpkg-buildpackage -us -uc -b
mkdir -p dist
rm -f dist/velmora_"$version"_* dist/velmora-dbgsym_"$version"_*
mv ../velmora_"$version"_* ../velmora-dbgsym_"$version"_* dist/
lintian --fail-on error --info "dist/velmora_${version}_$arch.changes"
ls -l dist/
