#!/usr/bin/env bash
# System headers only in src/host/platform, and one spelling of the platform switch in all of src:
# Q_OS_WIN against the POSIX branch (Linux-only features are asked for by their own macro).
set -euo pipefail
src=${VELMORA_SOURCE_DIR:?}/src
[ -d "$src/host/platform" ] || { echo "FAIL: no $src/host/platform" >&2; exit 1; }

headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/|unistd\.h|fcntl\.h|windows\.h|winsock|ws2|netinet/|arpa/|netdb\.h|dlfcn\.h|poll\.h|cups/|gio/|glib)'
switches='\b(Q_OS_(LINUX|UNIX|MACOS|DARWIN|WIN32|WIN64)|__linux__|__linux|__unix__|__unix|__APPLE__|_WIN32|_WIN64|WIN32)\b'

found=$(grep -rnE "$headers" "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/host/platform/" || true)
if [ -n "$found" ]; then
    echo "FAIL: system headers outside src/host/platform:" >&2
    echo "$found" >&2
    exit 1
fi
found=$(grep -rnE "^[[:space:]]*#.*$switches" "$src" --include='*.cpp' --include='*.h' || true)
if [ -n "$found" ]; then
    echo "FAIL: a platform switch other than Q_OS_WIN:" >&2
    echo "$found" >&2
    exit 1
fi
echo PASS
