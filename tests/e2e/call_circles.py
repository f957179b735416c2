#!/usr/bin/env python3
"""No two units call each other round a circle. A unit is one source file's object of the
build; unit A calls unit B when A needs a symbol (a function or a variable) that B defines.
Strong symbols only: inline functions and templates are defined in every unit that uses
them and say nothing of who calls whom. Calls through function pointers (the hooks a layer
below offers) are not calls of the layer that set them, and rightly so.

Usage: call_circles.py BUILD_DIR  (the objects of the core library, of src/format/ and of the tools)"""
import collections
import pathlib
import subprocess
import sys


def units(build):
    for obj in sorted(pathlib.Path(build).rglob("*.o")):
        parts = obj.parts
        if "CMakeFiles" not in parts or not obj.name.endswith(".cpp.o"):
            continue
        # .../CMakeFiles/<target>.dir/<source path>.cpp.o
        at = parts.index("CMakeFiles")
        target = parts[at + 1]
        source = "/".join(parts[at + 2:])[: -len(".cpp.o")]
        if target in ("orbiplot_core.dir", "orbiplot_format.dir") or "/tools/" in str(obj):
            yield (target[: -len(".dir")] + ":" + source, obj)


def symbols(obj):
    out = subprocess.run(["nm", "-g", "-P", str(obj)], capture_output=True, text=True, check=True).stdout
    defined, needed = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            needed.add(name)
        elif kind in "TDBR":
            defined.add(name)
    return defined, needed


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = list(units(sys.argv[1]))
    if not found:
        print("FAIL: no objects found under", sys.argv[1])
        return 1
    definer, needs = {}, {}
    for unit, obj in found:
        defined, needed = symbols(obj)
        needs[unit] = needed
        for name in defined:
            definer.setdefault(name, unit)
    calls = collections.defaultdict(set)
    for unit, needed in needs.items():
        for name in needed:
            other = definer.get(name)
            if other and other != unit:
                calls[unit].add(other)
    # Depth-first search for a back edge; the circle is the path from its target.
    state, path, circles = {}, [], []

    def visit(unit):
        state[unit] = 1
        path.append(unit)
        for other in sorted(calls[unit]):
            if state.get(other) == 1:
                circles.append(path[path.index(other):] + [other])
            elif other not in state:
                visit(other)
        path.pop()
        state[unit] = 2

    sys.setrecursionlimit(10000)
    for unit in sorted(needs):
        if unit not in state:
            visit(unit)
    if circles:
        print("FAIL: units call each other round a circle:")
        for circle in circles:
            print("  " + " -> ".join(circle))
        return 1
    edges = sum(len(v) for v in calls.values())
    print(f"no call circles: {len(needs)} units, {edges} call edges")
    return 0


if __name__ == "__main__":
    sys.exit(main())
