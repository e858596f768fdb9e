#!/usr/bin/env python3
"""Fails when a source file of src/ includes a header of a layer it may not use.

The layers and what each may use are read from src/CMakeLists.txt (the
RUNKO_LAYER_USES_<layer> lists), so the build and this check share one
definition. Also fails when format/ (the portable bottom shared with the
packager) includes anything from src/, when a layer above core/ names a
configuration key (Key::<Name>) that its row of docs/design.md's table of
which layer reads which key does not list, when two rows list one key, when
two source files above core/ name one key, when a source of the run path's
layers or of service/ other than their *_inputs.cpp readers calls a
configuration accessor,
and prints the folder include graph.

runko-pack's folders are layers in the same way: pack/CMakeLists.txt lists
them bottom to top (RUNKO_PACK_LAYERS) with what each may include
(RUNKO_PACK_LAYER_USES_<layer>). Its headers are included by their names
alone, so a name is traced to the folder that holds it; a source outside the
folders, a header name in two folders, or an include of a layer not listed
fails the check too.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
cmake = (root / "src" / "CMakeLists.txt").read_text()
layers = re.search(r"set\(RUNKO_LAYERS ([^)]*)\)", cmake).group(1).split()
uses = {layer: set() for layer in layers}
for layer, lower in re.findall(r"set\(RUNKO_LAYER_USES_(\w+)((?: \w+)*)\)", cmake):
    uses[layer] = set(lower.split())

include = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/[^"]+"', re.M)
problems = []
graph = {layer: set() for layer in layers}
for layer in layers:
    for source in sorted((root / "src" / layer).rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        for target in include.findall(source.read_text(errors="replace")):
            if target == layer or target not in uses:
                continue
            graph[layer].add(target)
            if target not in uses[layer]:
                problems.append(f"{source.relative_to(root)}: includes {target}/, a layer {layer}/ may not use")

for source in sorted((root / "format").glob("*")):
    if source.suffix in (".h", ".cpp"):
        for target in include.findall(source.read_text(errors="replace")):
            if target in uses:
                problems.append(f"{source.relative_to(root)}: format/ includes {target}/ of the launcher")

# Pure sources build natively: no system header, and of src/ only the headers
# of other pure sources.
pure_list = (root / "src" / "pure_sources.cmake").read_text()
pure_sources = re.search(r"set\(RUNKO_PURE_SOURCES([^)]*)\)", pure_list).group(1).split()
pure_headers = {source[: -len(".cpp")] + ".h" for source in pure_sources}
any_include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
windows_headers = {"windows.h", "io.h", "share.h", "jni.h", "winsvc.h", "shellapi.h"}
for name in sorted(set(pure_sources) | pure_headers):
    path = root / "src" / name
    if not path.exists():
        if name in pure_sources:
            problems.append(f"src/pure_sources.cmake: {name} does not exist")
        continue
    for kind, target in any_include.findall(path.read_text(errors="replace")):
        if kind == "<" and target.lower() in windows_headers:
            problems.append(f"src/{name}: a pure source includes <{target}>")
        elif kind == '"' and target.split("/")[0] in uses and target not in pure_headers:
            problems.append(f"src/{name}: a pure source includes {target}, which is not pure")

# The native sanitizer build (tests/host/CMakeLists.txt) compiles the unit test
# of a pure source or of format/ by its name: tests/unit/<name>_test.cpp. A unit
# test that includes only pure headers but has another name would run under
# Wine only, silently.
format_names = {path.stem for path in (root / "format").glob("*.cpp")}
format_headers = {path.name for path in (root / "format").glob("*.h")}
pure_names = {pathlib.PurePosixPath(source).stem for source in pure_sources} | format_names
for test in sorted((root / "tests" / "unit").glob("*_test.cpp")):
    name = test.name[: -len("_test.cpp")]
    includes = any_include.findall(test.read_text(errors="replace"))
    quoted = [target for kind, target in includes if kind == '"']
    tests_pure = [target in pure_headers for target in quoted if target.split("/")[0] in uses]
    only_pure = all(
        target in pure_headers or target in format_headers or re.fullmatch(r"unit/\w+_cases\.h", target)
        for target in quoted
    ) and not any(kind == "<" and target.lower() in windows_headers for kind, target in includes)
    if only_pure and any(tests_pure) and name not in pure_names:
        problems.append(f"{test.relative_to(root)}: includes only pure headers but is named after no pure source, "
                        "so the native sanitizer build does not compile it (name it <source>_test.cpp)")

# The folder graph must be acyclic; with the rule above it is, unless a layer
# lists a higher one among its uses in src/CMakeLists.txt.
order = {layer: i for i, layer in enumerate(layers)}
for layer, lower in uses.items():
    for target in lower:
        if order.get(target, -1) >= order[layer]:
            problems.append(f"src/CMakeLists.txt: {layer} may use {target}, which is not below it")

# Configuration keys: a layer above core/ names only the keys its row of the
# table in docs/design.md lists; app/ (the composition root) may read every key.
design = (root / "docs" / "design.md").read_text()
table = design.split("### Which layer reads which key", 1)
if len(table) < 2:
    problems.append("docs/design.md: the table of which layer reads which key is missing")
    allowed_keys = {}
else:
    # A row lists key names separated by commas; "every key" is app/'s, and a
    # row in words ("none: ...") lists none.
    allowed_keys = {
        layer: {"every key"} if keys.strip() == "every key"
        else {key.strip() for key in keys.split(",") if re.fullmatch(r"[A-Z]\w*", key.strip())}
        for layer, keys in re.findall(r"^\| `(\w+)` \| ([^|]+) \|$", table[1].split("\n#", 1)[0], re.M)
    }
key_use = re.compile(r"\bKey::(\w+)")
# A key belongs to one layer: two rows naming it would let two layers read it.
row_of_key = {}
for layer, keys in allowed_keys.items():
    if keys == {"every key"}:
        continue
    for key in sorted(keys):
        if key in row_of_key:
            problems.append(f"docs/design.md: {key} is in the rows of both {row_of_key[key]}/ and {layer}/ "
                            "(which layer reads which key); one reads it and hands it on")
        else:
            row_of_key[key] = layer
# Each key is read in one place: one source file above core/, app/ included.
files_of_key = {}
for layer in layers[order["core"] + 1 :]:
    for source in sorted((root / "src" / layer).rglob("*")):
        if source.suffix in (".h", ".cpp"):
            for key in set(key_use.findall(source.read_text(errors="replace"))):
                files_of_key.setdefault(key, []).append(str(source.relative_to(root)))
for key, files in sorted(files_of_key.items()):
    if len(files) > 1:
        problems.append(f"{files[1]}: reads Key::{key}, which {files[0]} reads too (each key is read in one place)")
# The run path's layers and the service side read the package through their
# readers alone (<layer>/*_inputs.cpp, which start-up calls); the base
# temporary directory's choice is read where it is made, at the first search
# (docs/design.md names it among the process-wide values). app/ is not held to
# it yet.
readers_only = {"env", "instance", "jvmsearch", "launch", "service"}
reader_exceptions = {"src/env/tempdir.cpp"}
config_read = re.compile(r"\bconfig(?:Int|String|WString|Copy|Has|IntoBuffer|IntoWBuffer)\s*\(")
for layer in sorted(readers_only):
    for source in sorted((root / "src" / layer).rglob("*")):
        name = str(source.relative_to(root))
        if source.suffix not in (".h", ".cpp") or source.name.endswith("_inputs.cpp") or name in reader_exceptions:
            continue
        text = source.read_text(errors="replace")
        found = config_read.search(text)
        if found:
            line = text[: found.start()].count("\n") + 1
            problems.append(f"{name}:{line}: reads the configuration; {layer}/ reads the package in its "
                            "*_inputs.cpp and is handed the values")
for layer in layers[order["core"] + 1 :]:
    keys = allowed_keys.get(layer)
    if keys is None:
        problems.append(f"docs/design.md: no row for {layer}/ in the table of which layer reads which key")
        continue
    if keys == {"every key"}:
        continue
    for source in sorted((root / "src" / layer).rglob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        text = source.read_text(errors="replace")
        for key in sorted(set(key_use.findall(text)) - keys):
            line = text[: text.index("Key::" + key)].count("\n") + 1
            problems.append(f"{source.relative_to(root)}:{line}: reads Key::{key}, which {layer}/ may not read "
                            "(docs/design.md, which layer reads which key)")

# runko-pack: the folder of each header name, then each include checked
# against the lists of pack/CMakeLists.txt.
pack = root / "pack"
pack_cmake = (pack / "CMakeLists.txt").read_text()
pack_layers = re.search(r"set\(RUNKO_PACK_LAYERS ([^)]*)\)", pack_cmake).group(1).split()
pack_uses = {layer: set() for layer in pack_layers}
for layer, lower in re.findall(r"set\(RUNKO_PACK_LAYER_USES_(\w+)((?: \w+)*)\)", pack_cmake):
    pack_uses[layer] = set(lower.split())
pack_order = {layer: i for i, layer in enumerate(pack_layers)}
for layer, lower in pack_uses.items():
    for target in lower:
        if pack_order.get(target, -1) >= pack_order[layer]:
            problems.append(f"pack/CMakeLists.txt: {layer} may use {target}, which is not below it")
header_layer = {}
for layer in pack_layers:
    for header in sorted((pack / layer).glob("*.h")):
        if header.name in header_layer:
            problems.append(f"pack/{layer}/{header.name}: the name is also a header of pack/{header_layer[header.name]}/")
        header_layer[header.name] = layer
for source in sorted(pack.glob("*")):
    if source.suffix in (".h", ".cpp"):
        problems.append(f"{source.relative_to(root)}: lies in none of runko-pack's layers ({' '.join(pack_layers)})")
quoted = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
pack_graph = {layer: set() for layer in pack_layers}
for layer in pack_layers:
    for source in sorted((pack / layer).glob("*")):
        if source.suffix not in (".h", ".cpp", ".in"):
            continue
        for target in quoted.findall(source.read_text(errors="replace")):
            target_layer = header_layer.get(target)
            if target_layer is None or target_layer == layer:
                continue
            pack_graph[layer].add(target_layer)
            if target_layer not in pack_uses[layer]:
                problems.append(f"{source.relative_to(root)}: includes {target} of pack/{target_layer}/, "
                                f"a layer pack/{layer}/ may not use")

for layer in reversed(layers):
    print(f"{layer:10} -> {' '.join(sorted(graph[layer], key=order.get, reverse=True)) or '(nothing)'}")
for layer in reversed(pack_layers):
    print(f"pack/{layer:12} -> {' '.join(sorted(pack_graph[layer], key=pack_order.get, reverse=True)) or '(nothing)'}")
if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
print("layers: every include points down, every layer reads only its own keys, each in one place")
