#!/usr/bin/env python3
"""A bounded mutation campaign over the packaged runko.exe under Wine.

Packages a service description with included files (one in a folder) with
runko-pack, then runs COUNT copies whose overlay bytes are mutated (bit flips,
random bytes, interesting 32- and 64-bit values, truncation, repeated and
removed stretches) with /run, each in a folder of its own with its own TMP.
It reports as a finding:
  - a crash: an exit code that is an NTSTATUS exception (0xC0000000 and up)
    or anything but the launcher's own codes 0 to 3;
  - a hang: a run still going after the time limit;
  - a file written outside the private directory: anything new in the run's
    folder or its TMP other than the executable, log files and the launcher's
    reserved rko*.tmp names (the private directory itself must be gone).

usage: overlay_mutation_campaign.py WINE_RUN PREFIX RUNKO_EXE RUNKO_PACK RUNTIME_JAR
                                    [--count N] [--jobs J] [--seed S] [--minutes M]
                                    [--corpus DIR ...]
The campaign stops after COUNT runs or M minutes, whichever comes first, and
exits 1 when it found anything (the mutated executables of the findings are
kept in the work folder it names).

With --corpus, the inputs are the files of the overlay decoder's fuzz corpus
instead of mutations: each runs as the overlay behind the bare RUNKO_EXE (a
fuzz input's first byte only chooses the target's image, the rest is the
overlay), COUNT of them at most, spread evenly over the sorted files.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

DESCRIPTION = """[service]
name = "Campaign"
[java]
main_class = "com.example.Main"
[[files]]
name = "app.jar"
source = "app.jar"
[[files]]
name = "lib/native.dll"
source = "native.dll"
[[files]]
name = "conf.txt"
source = "conf.txt"
"""

INTERESTING32 = [0, 1, 2, 3, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                 0xFFFFFFFE, 1000, 1009, 2002, 2003, 6000, 6001, 30000, 0x10000]


def overlay_start(image):
    pe = struct.unpack_from("<I", image, 60)[0]
    sections = struct.unpack_from("<H", image, pe + 6)[0]
    optional = struct.unpack_from("<H", image, pe + 20)[0]
    table = pe + 24 + optional
    end = 0
    for i in range(sections):
        raw_size, raw_pointer = struct.unpack_from("<II", image, table + 40 * i + 16)
        end = max(end, raw_pointer + raw_size)
    return end


def mutate(data, start, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        kind = rng.randrange(8)
        size = len(data)
        if size <= start + 8:
            break
        at = rng.randrange(start, size)
        if kind == 0:
            data[at] ^= 1 << rng.randrange(8)
        elif kind == 1:
            data[at] = rng.randrange(256)
        elif kind in (2, 3) and at + 4 <= size:
            value = rng.choice(INTERESTING32)
            if rng.random() < 0.3:
                value = (value + rng.randint(-2, 2)) & 0xFFFFFFFF
            struct.pack_into("<I", data, at, value)
        elif kind == 4 and at + 8 <= size:
            struct.pack_into("<q", data, at, rng.choice([0, -1, 1, 1 << 31, (1 << 62), -(1 << 63), 100, 10 ** 9]))
        elif kind == 5:
            del data[rng.randrange(start, size):]
        elif kind == 6:
            length = rng.randint(1, 64)
            data[at:at] = data[at:at + length] * rng.randint(1, 4)
        else:
            del data[at:at + rng.randint(1, 64)]
    return bytes(data)


def allowed_leftover(relative):
    name = os.path.basename(relative)
    if relative == os.path.join("app", "x.exe"):
        return True
    if relative.startswith("tmp" + os.sep) and (name.startswith("osd_nlog") or
                                                (name.startswith("rko") and name.endswith(".tmp"))):
        return True
    return False


def leftovers(root):
    found = []
    for folder, folders, files in os.walk(root):
        for entry in files + [f for f in folders if os.path.islink(os.path.join(folder, f))]:
            relative = os.path.relpath(os.path.join(folder, entry), root)
            if not allowed_leftover(relative):
                found.append(relative)
        for entry in folders:
            path = os.path.join(folder, entry)
            relative = os.path.relpath(path, root)
            if relative not in ("app", "tmp") and not os.listdir(path):
                found.append(relative + os.sep)
    return found


def run_one(index, data, args, work):
    root = os.path.join(work, "run%05d" % index)
    os.makedirs(os.path.join(root, "app"))
    os.makedirs(os.path.join(root, "tmp"))
    exe = os.path.join(root, "app", "x.exe")
    with open(exe, "wb") as out:
        out.write(data)
    env = dict(os.environ)
    tmp_windows = "Z:" + os.path.join(root, "tmp").replace("/", "\\")
    env.update({"TMP": tmp_windows, "TEMP": tmp_windows, "WINEDEBUG": "-all"})
    env.pop("RUNKO_LOG", None)
    env.pop("DISPLAY", None)
    finding = None
    try:
        completed = subprocess.run([args.wine_run, args.prefix, exe, "/run"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=args.timeout)
        code = completed.returncode
        if code not in (0, 1, 2, 3):
            finding = "exit code %d (0x%08X)" % (code, code & 0xFFFFFFFF)
    except subprocess.TimeoutExpired:
        finding = "hang: still running after %d s" % args.timeout
    extra = leftovers(root)
    if extra and not finding:
        finding = "files left: " + ", ".join(sorted(extra)[:5])
    if finding:
        return index, finding
    shutil.rmtree(root, ignore_errors=True)
    return index, None


def corpus_inputs(folders, count):
    paths = sorted(os.path.join(folder, name) for folder in folders if os.path.isdir(folder)
                   for name in os.listdir(folder))
    if len(paths) > count:
        paths = [paths[i * len(paths) // count] for i in range(count)]
    return paths


def run_all(inputs, args, work):
    """Runs (index, bytes) pairs, the jobs in parallel; returns the findings."""
    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_one, index, data, args, work) for index, data in inputs]
        for future in concurrent.futures.as_completed(futures):
            run, finding = future.result()
            if finding:
                findings.append((run, finding))
                print("run %05d: %s" % (run, finding), flush=True)
    return findings


def replay_corpus(args):
    with open(args.runko_exe, "rb") as image:
        launcher = image.read()
    paths = corpus_inputs(args.corpus, args.count)
    if not paths:
        print("no corpus files in " + ", ".join(args.corpus))
        return 1
    work = tempfile.mkdtemp(prefix="runko-corpus-")
    inputs = []
    for index, path in enumerate(paths):
        with open(path, "rb") as entry:
            data = entry.read()
        inputs.append((index, launcher + data[1:]))
    began = time.time()
    findings = run_all(inputs, args, work)
    for run, finding in sorted(findings):
        print("  run %05d is %s" % (run, paths[run]))
    print("%d fuzz corpus files run behind runko.exe in %.1f s (%d jobs): %d findings; work folder %s" %
          (len(inputs), time.time() - began, args.jobs, len(findings), work))
    if not findings:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if findings else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wine_run")
    parser.add_argument("prefix")
    parser.add_argument("runko_exe")
    parser.add_argument("runko_pack")
    parser.add_argument("runtime_jar")
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--seed", type=int, default=15)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--timeout", type=int, default=20)
    parser.add_argument("--corpus", action="append", default=[])
    args = parser.parse_args()
    if args.corpus:
        return replay_corpus(args)

    work = tempfile.mkdtemp(prefix="runko-campaign-")
    source = os.path.join(work, "package")
    os.makedirs(source)
    with open(os.path.join(source, "service.toml"), "w") as out:
        out.write(DESCRIPTION)
    for name, size in (("app.jar", 3000), ("native.dll", 700), ("conf.txt", 40)):
        with open(os.path.join(source, name), "wb") as out:
            out.write(bytes(random.Random(size).randrange(256) for _ in range(size)))
    base = os.path.join(source, "base.exe")
    subprocess.run([args.runko_pack, "build", os.path.join(source, "service.toml"), "--launcher", args.runko_exe,
                    "-o", base, "--runtime-jar", args.runtime_jar, "-q"], check=True)
    with open(base, "rb") as image:
        data = image.read()
    start = overlay_start(data)
    rng = random.Random(args.seed)
    deadline = time.time() + args.minutes * 60
    findings = []
    done = 0
    began = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = set()
        index = 0
        while index < args.count or pending:
            while index < args.count and len(pending) < args.jobs * 2 and time.time() < deadline:
                pending.add(pool.submit(run_one, index, mutate(data, start, rng), args, work))
                index += 1
            if not pending:
                break
            finished, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                run, finding = future.result()
                done += 1
                if finding:
                    findings.append((run, finding))
                    print("run %05d: %s" % (run, finding), flush=True)
            if time.time() >= deadline and index < args.count:
                args.count = index  # no new runs; let the pending ones end
    minutes = (time.time() - began) / 60
    print("%d mutated overlays run in %.1f minutes (seed %d, %d jobs): %d findings; work folder %s" %
          (done, minutes, args.seed, args.jobs, len(findings), work))
    if not findings:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
