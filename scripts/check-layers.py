#!/usr/bin/env python3
"""Checks that the includes of the sources under src/ point down the floors:
lang 0, lib 1, util 2, io and crypto 3, net 4, the tool (src/tool) 5. A file
may include its own folder and the floors below its own; any other include
(a higher floor, or the other folder of its own floor) needs a reason: a
comment with "Upward:" at the end of the include's line, or heading the run
of such includes it stands in. lang never includes crypto, reason or not.
    scripts/check-layers.py [--list]
Prints "path:line: ..." for each fault and exits 1 when there is one; --list
prints every include with both floors as well."""
import pathlib
import re
import sys

FLOORS = {"lang": 0, "lib": 1, "util": 2, "io": 3, "crypto": 3, "net": 4, "tool": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"(.*)$')
REASON = "Upward:"


def folder_of_source(path, src):
    """The folder a source belongs to; files directly in src/ are the tool's."""
    parts = path.relative_to(src).parts
    return parts[0] if len(parts) > 1 and parts[0] in FLOORS else "tool"


def folder_of_include(name, path, src):
    """The folder of an included file, or None for one outside the floors."""
    folder = name.split("/")[0] if "/" in name else None
    if folder in FLOORS:
        return folder
    if folder is None and (path.parent / name).exists():
        return folder_of_source(path, src)
    return None


def rises(own, folder):
    """Whether an include of `folder` from `own` goes up or sideways."""
    return folder is not None and folder != own and FLOORS[folder] >= FLOORS[own]


def has_reason(lines, index, rest, climbs):
    """An "Upward:" comment at the end of the line, or in the comment right
    above the run of upward includes the line stands in."""
    if rest.strip().startswith("//") and REASON in rest:
        return True
    while index > 0:
        index -= 1
        above = lines[index].strip()
        if above.startswith("//"):
            # The whole comment block heading the run counts.
            while index >= 0 and lines[index].strip().startswith("//"):
                if REASON in lines[index]:
                    return True
                index -= 1
            return False
        match = INCLUDE.match(lines[index])
        if not match or not climbs(match.group(1)):
            return False
    return False


def check(path, src, top, listing):
    own = folder_of_source(path, src)
    lines = path.read_text().split("\n")

    def climbs(name):
        return rises(own, folder_of_include(name, path, src))

    faults = 0
    for index, line in enumerate(lines):
        match = INCLUDE.match(line)
        if not match:
            continue
        folder = folder_of_include(match.group(1), path, src)
        where = f"{path.relative_to(top)}:{index + 1}"
        if listing:
            shown = "-" if folder is None else FLOORS[folder]
            print(f"{where}: {match.group(1)} (floor {shown}) from {own} (floor {FLOORS[own]})")
        if own == "lang" and folder == "crypto":
            print(f"{where}: lang includes crypto: {match.group(1)}")
            faults += 1
        elif rises(own, folder) and not has_reason(lines, index, match.group(2), climbs):
            print(f"{where}: {match.group(1)} is not below {own} (floor {FLOORS[folder]} from {FLOORS[own]}) "
                  f"and has no \"{REASON}\" reason")
            faults += 1
    return faults


def main():
    listing = "--list" in sys.argv[1:]
    top = pathlib.Path(__file__).resolve().parent.parent
    src = top / "src"
    faults = 0
    for path in sorted(src.rglob("*")):
        if path.suffix in (".h", ".cpp"):
            faults += check(path, src, top, listing)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
