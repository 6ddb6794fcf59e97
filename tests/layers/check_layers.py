#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shared code's layers, lowest first, and the check that keeps them apart.

Each layer is a folder at the project root and may include only itself and the layers below it;
the tool folders sit above every layer. json/ and showfile/ include no Qt header at all; cues/,
userfiles/ and cli/ only Qt Core's (the headers found in a QtCore include folder); desktop/ and
the tools any. Usage: check_layers.py SOURCE_DIR [QT_INCLUDE_DIR ...]; exit status 1 and one
line per fault when a file breaks a rule.
"""
import os
import re
import sys

LAYERS = ["json", "showfile", "cues", "userfiles", "cli", "desktop"]
TOOLS = ["batchframe", "blockstamp", "timewright", "slotshuffle"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
RANK.update({name: len(LAYERS) for name in TOOLS})
NO_QT = {"json", "showfile"}
QT_CORE_ONLY = {"cues", "userfiles", "cli"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*/)?Q[A-Za-z]+(\.h)?$")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")


def qt_core_headers(include_dirs):
    names = set()
    for folder in include_dirs:
        if os.path.basename(os.path.normpath(folder)) == "QtCore" and os.path.isdir(folder):
            names.update(os.listdir(folder))
    return names


def is_qt_core(header, core_names):
    if header.startswith("QtCore/"):
        return True
    if "/" in header:
        return False
    return header in core_names


def faults(source_dir, core_names):
    for layer in LAYERS + TOOLS:
        top = os.path.join(source_dir, layer)
        for folder, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                shown = os.path.relpath(path, source_dir)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        bracket, header = match.groups()
                        where = f"{shown}:{number}: {layer}/ includes {header}"
                        first = header.split("/", 1)[0]
                        if bracket == '"' and "/" in header and first in RANK:
                            if RANK[first] > RANK[layer]:
                                yield f"{where}, a higher layer ({first}/)"
                        if bracket == "<" and QT_HEADER.match(header):
                            if layer in NO_QT:
                                yield f"{where}, a Qt header ({layer}/ uses no Qt)"
                            elif layer in QT_CORE_ONLY and not is_qt_core(header, core_names):
                                yield f"{where}, not a Qt Core header ({layer}/ uses Qt Core only)"


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir = argv[1]
    core_names = qt_core_headers(argv[2:])
    if not core_names:
        print("no QtCore include folder given: cannot tell Qt Core headers apart", file=sys.stderr)
        return 2
    found = list(faults(source_dir, core_names))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
