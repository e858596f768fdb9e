#!/usr/bin/env python3
"""Fails when runko-pack cannot write a configuration key the launcher reads.

The launcher reads table 1 by the names of format/config_keys.h (`Key::Name`).
Every name the launcher's sources (src/) use must appear in runko-pack's
setting table (pack/base/settings.cpp) or among the keys it writes from other parts
of a description (pack/base/settings.h): a key the launcher reads but the packager
never writes is a setting no service description can reach. Also fails when a
launcher source hands a bare number to a configuration accessor, which would
escape this check.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)

declared = dict(re.findall(r"^\s*(\w+) = (\d+),", (root / "format" / "config_keys.h").read_text(), re.M))
name_use = re.compile(r"\bKey::(\w+)")
bare_number = re.compile(r"\bconfig(?:Int|Copy|String|WString|IntoBuffer|IntoWBuffer)\(\s*\d")

problems = []
read_by = {}
for source in sorted((root / "src").rglob("*")):
    if source.suffix not in (".h", ".cpp"):
        continue
    text = source.read_text(errors="replace")
    for name in name_use.findall(text):
        read_by.setdefault(name, str(source.relative_to(root)))
    for number, line in enumerate(text.splitlines(), 1):
        if bare_number.search(line):
            problems.append(f"{source.relative_to(root)}:{number}: a configuration key given as a number; "
                            f"name it in format/config_keys.h")

written = set()
for part in ("settings.cpp", "settings.h"):
    written.update(name_use.findall((root / "pack" / "base" / part).read_text(errors="replace")))

for name, source in sorted(read_by.items()):
    if name not in declared:
        continue  # not a configuration key name (the compiler checks those)
    if name not in written:
        problems.append(f"{source}: the launcher reads Key::{name} ({declared[name]}), "
                        f"but runko-pack's setting table (pack/base/settings.cpp) has no setting for it")

if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
print(f"keys: runko-pack writes all {len(read_by)} configuration keys the launcher reads")
