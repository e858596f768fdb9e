#!/usr/bin/env python3
"""Fails when the release runko.exe is larger than its budget.

usage: check_launcher_size.py RUNKO_EXE LINK_MAP BUDGET_BYTES [--top N]
       check_launcher_size.py RUNKO_EXE LINK_MAP --report   (the size line alone)

Reads the GNU ld link map of the launcher's link and prints the input files
that take the most room (code and data each object file brought in, summed
over its sections, archive members named "library(member)"; the launcher's own
code is one entry when it is link-time optimised, a build configured with
-DRUNKO_LAUNCHER_LTO=OFF shows its objects one by one), so that whoever
makes the launcher grow past the budget sees why. Prints the size and the
libstdc++ share in any case; exits 1 when the executable exceeds the budget.
"""
import argparse
import os
import re
import sys

# A section line of the map: " .text  0x0000000140001000  0x1f0 path/lib.a(member.o)"
# (the name may stand on a line of its own when it is long, the rest on the next).
SECTION = re.compile(r"^ (\.\S+|COMMON)\s+0x[0-9a-fA-F]+\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.\S+|COMMON)$")
REST = re.compile(r"^\s+0x[0-9a-fA-F]+\s+0x([0-9a-fA-F]+)\s+(\S.*)$")


def contributions(map_path):
    sizes = {}
    in_memory_map = False
    pending = False
    with open(map_path, errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            if line.startswith("/DISCARD/"):
                break
            size = source = None
            match = SECTION.match(line)
            if match:
                size, source = int(match.group(2), 16), match.group(3)
            elif pending:
                rest = REST.match(line)
                if rest:
                    size, source = int(rest.group(1), 16), rest.group(2)
            pending = bool(NAME_ONLY.match(line))
            if size and source and not source.startswith("*"):
                sizes[short_name(source.strip())] = sizes.get(short_name(source.strip()), 0) + size
    return sizes


def short_name(source):
    # The release launcher's own code is link-time optimised: the map names it
    # as one temporary object ("/tmp/ccXXXX.ltrans0.ltrans.o").
    if re.search(r"\.ltrans\d*\.ltrans\.o$", source):
        return "launcher code (src/, format/; link-time optimised)"
    match = re.match(r"^(.*?)\((.*)\)$", source)
    if match:
        return "%s(%s)" % (os.path.basename(match.group(1)), match.group(2))
    return os.path.basename(source)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("map")
    parser.add_argument("budget", type=int, nargs="?", default=0)
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--report", action="store_true")
    args = parser.parse_args()
    size = os.path.getsize(args.exe)
    sizes = contributions(args.map)
    total = sum(sizes.values())
    libstdcxx = sum(v for k, v in sizes.items() if k.startswith("libstdc++"))
    share = "linked code and data %d bytes, %d of them (%.0f%%) from libstdc++" % (
        total, libstdcxx, 100.0 * libstdcxx / total if total else 0)
    if args.report:
        print("runko.exe: %d bytes; %s" % (size, share))
        return 0
    print("runko.exe: %d bytes (budget %d); %s" % (size, args.budget, share))
    if size <= args.budget:
        return 0
    print("runko.exe is %d bytes over its budget. The %d largest contributors in %s:" %
          (size - args.budget, args.top, args.map))
    for name, bytes_ in sorted(sizes.items(), key=lambda item: -item[1])[:args.top]:
        print("  %8d  %s" % (bytes_, name))
    return 1


if __name__ == "__main__":
    sys.exit(main())
