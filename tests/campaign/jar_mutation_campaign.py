#!/usr/bin/env python3
"""A bounded mutation campaign over runko-pack init and build with jars.

Builds a few base jars (an application with a Class-Path to a library in a
folder, a module jar, a multi-release jar), then runs COUNT rounds: each
copies the jars into a folder of its own, mutates one of them (bit flips,
random bytes, interesting 16- and 32-bit values in the zip records,
truncation, repeated and removed stretches, or a manifest rewritten with
hostile Class-Path entries: network, rooted, "..", absolute, %0A line ends,
control characters, very long values, a manifest that inflates to 60 MB), runs `runko-pack init` under a memory
limit and a time limit and, when init wrote a description, `runko-pack build`
of it. It reports as a finding:
  - a crash: a signal, or an exit code other than 0, 1 and 2;
  - a hang: a run still going after the time limit;
  - a file written outside the output: anything new or changed in the round's
    folder other than out/service.toml and out/app.exe, or anything at all in
    the sentinel folder beside it (where ".." and absolute entries point);
  - a description that init wrote and build refused;
  - a description with a line that manifest text put there as a setting.

usage: jar_mutation_campaign.py RUNKO_PACK RUNKO_EXE [--count N] [--seed S] [--minutes M] [--jobs J]
Exits 1 when it found anything (the rounds of the findings are kept in the
work folder it names).
"""
import argparse
import concurrent.futures
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

MEMORY_KB = 600000
TIME_LIMIT = 20


def jar(entries):
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as z:
        for name, content, deflated in entries:
            z.writestr(name, content, zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)
    return data.getvalue()


def class_file(major=55, extra=b""):
    return b"\xca\xfe\xba\xbe\x00\x00" + struct.pack(">H", major) + b"\x00\x01" + extra


def base_jars():
    manifest = ("Manifest-Version: 1.0\r\nMain-Class: com.example.App\r\n"
                "Class-Path: lib/util.jar other.jar\r\n\r\n")
    return {
        "app.jar": jar([("META-INF/MANIFEST.MF", manifest, True),
                        ("com/example/App.class", class_file(61), True)]),
        "lib/util.jar": jar([("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nClass-Path: more.jar\r\n\r\n", True),
                             ("org/lib/Util.class", class_file(), False)]),
        "lib/more.jar": jar([("org/lib/More.class", class_file(), True)]),
        "other.jar": jar([("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nAutomatic-Module-Name: o.x\r\n\r\n", True),
                          ("META-INF/versions/17/o/X.class", class_file(61), True)]),
    }


INJECTED = ("[environment]", "A=1", "main_class=")

HOSTILE_ENTRIES = ["x%0A[environment]%0AA=1%0A/", "x%0A[environment]%0AA=%221%22%0A%23/", "%0Amain_class=%22x.Y%22%0A/", "..%2F..%2Fsentinel%2Fx.jar", "../sentinel/x.jar", "%5C%5Chost%5Cshare%5Cx.jar", "//host/x.jar",
                   "%5Crooted.jar", "{sentinel}/x.jar", "/C:/x.jar", "x%0A[environment]%0AA=1%0A.jar",
                   "a%00b.jar", "%22%5D%0A[java]%0Amain_class=%22x.Y", "lib/", "file:/etc/passwd",
                   "lib/util.jar", "lib/%2E%2E/other.jar", "%E9%FF.jar", "x" * 300 + ".jar"]


_huge = []


def huge_manifest_jar():
    """A jar whose manifest inflates to 60 MB (made once: compressing it takes a moment)."""
    if not _huge:
        text = "Manifest-Version: 1.0\r\nMain-Class: com.example.App\r\nX-Pad: " + "z" * (60 << 20) + "\r\n\r\n"
        _huge.append(jar([("META-INF/MANIFEST.MF", text, True), ("com/example/App.class", class_file(), True)]))
    return _huge[0]


def hostile_manifest(rng, sentinel):
    if rng.random() < 0.02:
        return huge_manifest_jar()
    entries = " ".join(rng.choice(HOSTILE_ENTRIES).replace("{sentinel}", sentinel)
                       for _ in range(rng.randint(1, 3)))
    lines = ["Manifest-Version: 1.0", "Main-Class: " + rng.choice(["com.example.App", "x\x1b[2J", "a..b", "com.example.App "]),
             "Class-Path: " + entries]
    if rng.random() < 0.3:
        lines.append("Automatic-Module-Name: " + rng.choice(["m\x07", "ok.name", "\u00e9t\u00e9"]))
    if rng.random() < 0.2:
        lines.append("X-Long: " + "y" * rng.choice([100, 70000, 2000000]))
    text = "\r\n".join(lines) + "\r\n\r\n"
    return jar([("META-INF/MANIFEST.MF", text.encode("utf-8", "surrogateescape"), True),
                ("com/example/App.class", class_file(rng.choice([52, 61, 65]),
                                                     b"javax/swing/JFrame" if rng.random() < 0.2 else b""), True)])


def mutate_bytes(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        kind = rng.randrange(6)
        if not data:
            break
        at = rng.randrange(len(data))
        if kind == 0:
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at] = rng.randrange(256)
        elif kind == 2 and at + 4 <= len(data):
            data[at:at + 4] = struct.pack("<I", rng.choice([0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, len(data), 0x10000]))
        elif kind == 3 and at + 2 <= len(data):
            data[at:at + 2] = struct.pack("<H", rng.choice([0, 0xFFFF, 0x8000, 1]))
        elif kind == 4:
            del data[at:]
        else:
            end = min(len(data), at + rng.randint(1, 64))
            data[at:at] = data[at:end] * rng.randint(1, 4) if rng.random() < 0.5 else b""
            if rng.random() < 0.5:
                del data[at:end]
    return bytes(data)


def snapshot(folder):
    seen = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
                seen[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
            except OSError:
                pass
    return seen


def run(pack, args, cwd):
    command = "ulimit -v %d; exec \"$0\" \"$@\"" % MEMORY_KB
    try:
        p = subprocess.run(["sh", "-c", command, pack] + args, cwd=cwd, capture_output=True, timeout=TIME_LIMIT)
        return p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "hang", ""


def one_round(pack, launcher, work, seed, index, jars):
    rng = random.Random(seed * 1000003 + index)
    folder = os.path.join(work, "r%05d" % index)
    app = os.path.join(folder, "app")
    sentinel = os.path.join(folder, "sentinel")
    os.makedirs(os.path.join(app, "out"))
    os.makedirs(sentinel)
    for name, data in jars.items():
        os.makedirs(os.path.dirname(os.path.join(app, name)), exist_ok=True)
        with open(os.path.join(app, name), "wb") as f:
            f.write(data)
    shutil.copyfile(launcher, os.path.join(app, "runko.exe"))
    target = rng.choice(sorted(jars))
    if rng.random() < 0.35:
        data = hostile_manifest(rng, sentinel)
        target = "app.jar"
    else:
        data = mutate_bytes(rng, jars[target])
    with open(os.path.join(app, target), "wb") as f:
        f.write(data)
    before = snapshot(app)
    findings = []
    options = rng.choice([[], [], ["--follow-absolute-class-path"], ["--no-class-path"]])
    code, err = run(pack, ["init", "app.jar", "-o", "out/service.toml"] + options, app)
    if code not in (0, 1, 2):
        findings.append("init ended with %s: %s" % (code, err[-300:]))
    if code == 0:
        with open(os.path.join(app, "out", "service.toml"), encoding="utf-8", errors="replace") as f:
            live = [line for line in f.read().splitlines() if line.strip().startswith(INJECTED)]
        if live:
            findings.append("manifest text became settings: %s" % live[:3])
        bcode, berr = run(pack, ["build", "out/service.toml", "-l", "runko.exe", "-o", "out/app.exe", "-q"], app)
        if bcode != 0:
            findings.append("build of what init wrote ended with %s: %s" % (bcode, berr[-300:]))
    after = snapshot(app)
    changed = sorted(k for k in set(before) | set(after)
                     if before.get(k) != after.get(k) and k not in ("out", "out/service.toml", "out/app.exe"))
    if changed:
        findings.append("written outside the output: %s" % changed[:5])
    if os.listdir(sentinel):
        findings.append("written into the sentinel folder: %s" % os.listdir(sentinel))
    if not findings:
        shutil.rmtree(folder, ignore_errors=True)
    return index, code, findings


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("pack")
    parser.add_argument("launcher")
    parser.add_argument("--count", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--jobs", type=int, default=2)
    a = parser.parse_args()
    work = tempfile.mkdtemp(prefix="runko-jar-campaign-")
    jars = base_jars()
    deadline = time.time() + a.minutes * 60
    codes, findings, done = {}, [], 0
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = []
        for i in range(a.count):
            futures.append(pool.submit(one_round, os.path.abspath(a.pack), os.path.abspath(a.launcher), work, a.seed, i, jars))
        for future in futures:
            if time.time() > deadline:
                for f in futures:
                    f.cancel()
            if future.cancelled():
                continue
            index, code, found = future.result()
            done += 1
            codes[code] = codes.get(code, 0) + 1
            findings += ["round %d: %s" % (index, f) for f in found]
    print("jar campaign: %d rounds, exit codes %s, %d findings (work folder %s)" %
          (done, dict(sorted(codes.items(), key=str)), len(findings), work))
    for finding in findings[:50]:
        print("  " + finding)
    if not findings:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
