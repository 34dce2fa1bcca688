#!/usr/bin/env python3
"""Checks that the includes of the sources under src/ point down the layers:
lang and lib 0, util and io 1, net and crypto 2, the tool 3.
    scripts/check-layers.py [--list]
An include of a higher layer needs a one-line reason in a comment at the end
of its line or on the line right above it (or above the run of such includes
it stands in); lang never includes crypto. Prints "path:line: ..." for each fault and exits 1 when there is one;
--list prints every include with both layers as well."""
import pathlib
import re
import sys

LAYERS = {"lang": 0, "lib": 0, "util": 1, "io": 1, "net": 2, "crypto": 2}
TOOL_LAYER = 3
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"(.*)$')


def layer_of_source(path, src):
    parts = path.relative_to(src).parts
    return LAYERS.get(parts[0], TOOL_LAYER) if len(parts) > 1 else TOOL_LAYER


def layer_of_include(name, path, src):
    """The layer of an included file, or None for one outside src/ layers."""
    folder = name.split("/")[0] if "/" in name else None
    if folder in LAYERS:
        return folder, LAYERS[folder]
    if folder is None and (path.parent / name).exists():
        return path.parent.name, layer_of_source(path, src)
    return None, None


def has_reason(lines, index, rest, rises):
    """A comment at the end of the line, or on the line above it or above the
    run of upward includes it stands in."""
    if rest.strip().startswith("//") and len(rest.strip()) > 2:
        return True
    while index > 0:
        index -= 1
        above = lines[index].strip()
        if above.startswith("//"):
            return True
        match = INCLUDE.match(lines[index])
        if not match or not rises(match.group(1)):
            return False
    return False


def main():
    listing = "--list" in sys.argv[1:]
    top = pathlib.Path(__file__).resolve().parent.parent
    src = top / "src"
    faults = 0
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        own = layer_of_source(path, src)
        own_folder = path.parent.name if path.parent != src else "tool"
        lines = path.read_text().split("\n")

        def rises(name, path=path, own=own):
            above = layer_of_include(name, path, src)[1]
            return above is not None and above > own

        for index, line in enumerate(lines):
            match = INCLUDE.match(line)
            if not match:
                continue
            folder, layer = layer_of_include(match.group(1), path, src)
            where = f"{path.relative_to(top)}:{index + 1}"
            if listing:
                shown = "-" if layer is None else layer
                print(f"{where}: {match.group(1)} (layer {shown}) from {own_folder} (layer {own})")
            if layer is None:
                continue
            if own_folder == "lang" and folder == "crypto":
                print(f"{where}: lang includes crypto: {match.group(1)}")
                faults += 1
            elif layer > own and not has_reason(lines, index, match.group(2), rises):
                print(f"{where}: {match.group(1)} is of a higher layer ({layer} over {own}) and has no reason")
                faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
