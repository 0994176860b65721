#!/usr/bin/env python3
"""Draws the arrows of the house's picture in docs/architecture.md from the sources' quoted includes.

A room (a node of the Mermaid flowchart) is a set of files; an arrow runs from one room to another when a
file of the first includes a header of the second. A public header's implementation in engine/src (System.cpp
behind System.h, say) draws its arrows dotted, labelled with the file, since the door is not the one who
calls down. With --check, nothing is written: the exit status is 1 when the checked-in picture differs.

usage: draw-house.py [--check] SOURCE_ROOT
"""
import os
import re
import sys

# The rooms in the picture's order, each with the files it holds (a path, or a folder ending in "/").
ROOMS = [
    ("cli", ["cli/"]),
    ("form", ["ui/form/"]),
    ("qt", ["ui/qt/"]),
    ("win32", ["ui/win32/"]),
    ("web", ["ui/web/"]),
    ("convert", ["engine/include/datesort/Convert.h"]),
    ("small", ["engine/include/datesort/Stopper.h", "engine/include/datesort/Progress.h",
               "engine/include/datesort/Log.h", "engine/include/datesort/Version.h.in"]),
    ("leaves", ["engine/include/datesort/Steps.h", "engine/include/datesort/SystemTypes.h"]),
    ("errors", ["engine/include/datesort/Errors.h", "engine/src/Errors.cpp"]),
    ("system", ["engine/include/datesort/System.h"]),
    ("run", ["engine/src/Convert.cpp", "engine/src/ConvertBatch.cpp", "engine/src/ConvertSteps.h"]),
    ("pass", ["engine/src/SortPass."]),
    ("sections", ["engine/src/PageSections.", "engine/src/SectionRecord.h"]),
    ("order", ["engine/src/SectionSort."]),
    ("log", ["engine/src/ConvertLog."]),
    ("hash", ["engine/src/ContentHash."]),
    ("scan", ["engine/src/PageScan."]),
    ("dateline", ["engine/src/DateLine."]),
    ("calendar", ["engine/src/Calendar."]),
    ("textscan", ["engine/src/TextScan."]),
    ("months", ["engine/src/MonthNames."]),
    ("output", ["engine/src/PageOutput."]),
    ("page", ["engine/src/PageFile."]),
    ("workers", ["engine/src/Workers."]),
    ("memory", ["engine/src/Memory.h"]),
    ("platform", ["engine/src/platform/"]),
]
# The public headers' implementations: their arrows are drawn dotted from the header's room.
DOOR_IMPLEMENTATIONS = {
    "engine/src/Progress.cpp": "small",
    "engine/src/Stopper.cpp": "small",
    "engine/src/System.cpp": "system",
}
SOURCES = ("cli", "ui", "engine")
START = "    %% The arrows, drawn from the includes by scripts/draw-house.py: do not edit them by hand."
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def room_of(path):
    for name, members in ROOMS:
        if any(path == m or (m.endswith(("/", ".")) and path.startswith(m)) for m in members):
            return name
    return None


def sources(root):
    for top in SOURCES:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if name.endswith((".cpp", ".h", ".h.in")):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(include, including, known):
    """Returns the file an include names: beside the including file, else under a folder the build puts on
    the include path (engine/include, engine/src, a front end's own folder); a header the build makes is
    found as its .in template."""
    folder = os.path.dirname(including)
    for base in (folder, "engine/include", "engine/src"):
        for candidate in (include, include + ".in"):
            path = os.path.normpath(os.path.join(base, candidate)).replace(os.sep, "/")
            if path in known:
                return path
    # ui/'s views include the form's headers by name (ui/form is on their include path).
    for candidate in (include, include + ".in"):
        if "ui/form/" + candidate in known and including.startswith("ui/"):
            return "ui/form/" + candidate
    return None


def arrows(root):
    known = set(sources(root))
    solid, dotted = set(), {}
    for path in sorted(known):
        with open(os.path.join(root, path), encoding="utf-8") as file:
            text = file.read()
        door = DOOR_IMPLEMENTATIONS.get(path)
        source = door or room_of(path)
        if source is None:
            continue
        for include in INCLUDE.findall(text):
            target_path = resolve(include, path, known)
            target = room_of(target_path) if target_path else None
            if target is None or target == source:
                continue
            if door:
                dotted.setdefault((source, target), set()).add(os.path.basename(path))
            else:
                solid.add((source, target))
    order = {name: k for k, (name, _) in enumerate(ROOMS)}
    lines = []
    for source, target in sorted(solid, key=lambda e: (order[e[0]], order[e[1]])):
        lines.append(f"    {source} --> {target}")
    for (source, target), files in sorted(dotted.items(), key=lambda e: (order[e[0][0]], order[e[0][1]])):
        lines.append(f'    {source} -. "{" · ".join(sorted(files))}" .-> {target}')
    return lines


def redraw(document, lines):
    start = document.index(START + "\n")
    end = document.index("```", start)
    return document[:start] + START + "\n" + "".join(line + "\n" for line in lines) + document[end:]


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = args[0]
    path = os.path.join(root, "docs", "architecture.md")
    with open(path, encoding="utf-8") as file:
        document = file.read()
    drawn = redraw(document, arrows(root))
    if check:
        if drawn != document:
            print("house: docs/architecture.md's arrows differ from the includes; run scripts/draw-house.py .")
            return 1
        print("house: the picture's arrows are the includes'")
        return 0
    if drawn != document:
        with open(path, "w", encoding="utf-8") as file:
            file.write(drawn)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
