#!/usr/bin/env python3
"""Checks every #include "folder/..." line under src/ against the layers of the build.

    python3 check_layers.py [--each] [src-folder]

Prints each arrow the code uses with its count (--each: every include between two folders with
its verdict), then every include that points against the arrows, and ends with status 1 when
there is one. The same arrows link the libraries in
CMakeLists.txt; this check names the file and line where the linker would only say "undefined".
"""

import os
import re
import sys

# Each folder of src/ and the folders right below it. A folder may include its own files and
# those of every folder below it, step by step: host may include text through editor.
#
#   app → main → tools, net → ui | core → host → editor → text
#
# ui (the widgets) and core (the logic) stand side by side: neither may include the other.
LAYERS = {
    "app": ["main"],
    "main": ["tools", "net"],
    "tools": ["ui", "core"],
    "net": ["ui", "core"],
    "ui": ["host"],
    "core": ["host"],
    "host": ["editor"],
    "editor": ["text"],
    "text": [],
}

# Headers every layer may include: inline, on QtCore alone, linking nothing. The one system call
# the text store needs (the huge-page advice for its buffer) lives with the other system calls in
# host/platform, and reaches the text layer only this way.
SHARED_HEADERS = {
    "host/platform/MemoryAdvice.h",
}

# The Qt modules a folder may name in <QtModule/...> includes; folders not listed may use any. The
# build gives these folders QtCore's headers alone, so <QWidget> already fails to compile there.
QT_MODULES = {
    "text": {"QtCore"},
    "editor": {"QtCore"},
    "host": {"QtCore", "QtNetwork"},
    "core": {"QtCore"},
}

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_MODULE = re.compile(r"^\s*#\s*include\s*<(Qt[A-Za-z]+)/")
SOURCE = (".cpp", ".h")


def below(folder):
    """The folders `folder` may include, itself among them."""
    seen = {folder}
    todo = list(LAYERS.get(folder, []))
    while todo:
        lower = todo.pop()
        if lower not in seen:
            seen.add(lower)
            todo.extend(LAYERS.get(lower, []))
    return seen


def main():
    args = sys.argv[1:]
    each = "--each" in args
    args = [a for a in args if a != "--each"]
    src = os.path.abspath(args[0] if args else
                          os.path.join(os.path.dirname(__file__), "..", "..", "src"))
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    faults = []
    unknown = [f for f in folders if f not in LAYERS]
    for folder in unknown:
        faults.append(f"src/{folder}/: a folder with no row in the layer table of {__file__}")

    arrows = {}
    for folder in folders:
        allowed = below(folder)
        for root, _, files in os.walk(os.path.join(src, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(root, name)
                shown = os.path.relpath(path, os.path.dirname(src)).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        where = f"{shown}:{number}: {line.strip()}"
                        module = QT_MODULE.match(line)
                        if module and folder in QT_MODULES and module.group(1) not in QT_MODULES[folder]:
                            faults.append(f"{where}: {folder} may use only "
                                          f"{', '.join(sorted(QT_MODULES[folder]))}")
                        quoted = QUOTED.match(line)
                        if not quoted:
                            continue
                        target = quoted.group(1)
                        if target.startswith("../") or "/../" in target:
                            faults.append(f"{where}: name the folder (\"host/X.h\"), not a path up")
                            continue
                        if target in SHARED_HEADERS:
                            continue
                        if "/" not in target or os.path.exists(os.path.join(root, target)):
                            continue  # a file of the same folder, found beside the includer
                        to = target.split("/", 1)[0]
                        if to not in folders:
                            continue  # a generated or test header, not one of src/
                        arrows[(folder, to)] = arrows.get((folder, to), 0) + 1
                        if each and to != folder:
                            print(f"  {'ok  ' if to in allowed else 'FAIL'} {folder} -> {to}  {where}")
                        if to not in allowed:
                            faults.append(f"{where}: {folder} may include only "
                                          f"{', '.join(sorted(allowed))}")

    print("layers: " + " | ".join(f"{f} -> {', '.join(LAYERS[f]) or '(none)'}" for f in LAYERS))
    for (a, b), count in sorted(arrows.items()):
        verdict = "ok" if b in below(a) else "AGAINST THE LAYERS"
        print(f"  {a:>6} -> {b:<6} {count:4} include(s)  {verdict}")
    for fault in faults:
        print("FAIL " + fault)
    print(f"layers: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
