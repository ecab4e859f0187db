#!/usr/bin/env python3
"""Golden records of the real server: proves a change leaves every result as it was.

Each case runs build/tessrak/tralvik for 300 frames with -record on a demo
scene, at one tracked size, with one flesh model and one combination of
-partial, -adapt (or -room) and -subpixel. The record is reduced to what the tracker
decides (frame number, person flag and each part's fields; capture times and
any fields added later are left out), and its SHA-256 is compared with the one
kept in records.sha256 beside this script.

  golden_records.py --build DIR [--group NAME]   check (all groups, or one)
  golden_records.py --build DIR --update         rewrite records.sha256
  golden_records.py --build DIR --update --train also refit the trained models

Run --update only for a change that means to alter results, and say so in its
commit. The reduced records of the last run stay in DIR/golden/ for a diff.
"""
import argparse
import hashlib
import itertools
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", "..", "..", ".."))
HASHES = os.path.join(HERE, "records.sha256")
FRAMES = 300

# Scene and tracked size: the capture halves the source, so demo:1280x960 is
# tracked at 640 x 480.
GROUPS = {
    "demo-320": "demo",
    "demo-640": "demo:1280x960",
    "room-320": "demo:room",
    "room-640": "demo:room:1280x960",
}
# The shipped model, and one fitted with tltrain to a box on the face in the
# scene's first frame (kept here, so a change to tltrain does not move them).
MODELS = {
    "shipped": lambda scene: (os.path.join(TOP, "data"), "pelko.both.tl"),
    "trained": lambda scene: (HERE, "trained-%s.tl" % scene),
}
TRAIN_BOX = ["152", "88", "16", "16"]
FLAGS = ["-partial", "-adapt", "-subpixel"]
PART_KEYS = ["valid", "confidence", "u", "v", "suu", "svv", "suv"]


def combinations():
    for n in range(len(FLAGS) + 1):
        for flags in itertools.combinations(FLAGS, n):
            yield flags
            # -room is -adapt with the demo room's rules.
            if "-adapt" in flags:
                yield tuple("-room" if f == "-adapt" else f for f in flags)


def scene_of(group):
    return group.split("-")[0]


def case_name(group, model, flags):
    return "%s/%s/%s" % (group, model, "".join(flags) or "-none")


def reduce_line(line):
    # Numbers keep their text: the check is on the bytes the server wrote.
    rec = json.loads(line, parse_float=str, parse_int=str)
    out = ["%s %s" % (rec["frameNumber"], rec["personExists"])]
    for part in ("leftHand", "rightHand", "head"):
        p = rec[part]
        out.append(" ".join("%s=%s" % (k, p[k]) for k in PART_KEYS if k in p))
    return " | ".join(out) + "\n"


def run_case(build, group, model, flags, workdir):
    path, config = MODELS[model](scene_of(group))
    record = os.path.join(workdir, case_name(group, model, flags).replace("/", "_") + ".jsonl")
    cmd = [os.path.join(build, "tessrak", "tralvik"), "-path", path, "-config", config,
           "-video", GROUPS[group], "-nodpy", "-frames", str(FRAMES), "-record", record]
    cmd += list(flags)
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError("%s: status %d\n%s" % (" ".join(cmd), r.returncode, r.stderr[-2000:]))
    with open(record) as f:
        lines = [reduce_line(line) for line in f]
    if len(lines) != FRAMES:
        raise RuntimeError("%s: %d lines, expected %d" % (" ".join(cmd), len(lines), FRAMES))
    reduced = "".join(lines)
    with open(record[:-len(".jsonl")] + ".txt", "w") as f:
        f.write(reduced)
    os.remove(record)
    return hashlib.sha256(reduced.encode()).hexdigest()


def train(build):
    for scene, source in (("demo", "demo"), ("room", "demo:room")):
        out = os.path.join(HERE, "trained-%s.tl" % scene)
        cmd = [os.path.join(build, "tessrak", "tltrain"), "-video", source, "-box"] + TRAIN_BOX
        subprocess.run(cmd + ["-o", out], check=True)


def read_hashes():
    hashes = {}
    with open(HASHES) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, digest = line.split()
                hashes[name] = digest
    return hashes


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="the build folder holding tessrak/tralvik")
    ap.add_argument("--group", choices=sorted(GROUPS), help="one scene and size only")
    ap.add_argument("--update", action="store_true", help="rewrite the kept hashes")
    ap.add_argument("--train", action="store_true", help="with --update: refit the models")
    ap.add_argument("--work", default="all", help="folder under DIR/golden for the records")
    args = ap.parse_args()

    workdir = os.path.join(os.path.abspath(args.build), "golden", args.work)
    os.makedirs(workdir, exist_ok=True)
    if args.update and args.train:
        train(args.build)
    groups = [args.group] if args.group else sorted(GROUPS)
    expected = {} if args.update and not args.group else read_hashes()
    failed = []
    for group in groups:
        for model in sorted(MODELS):
            for flags in combinations():
                name = case_name(group, model, flags)
                digest = run_case(args.build, group, model, flags, workdir)
                if args.update:
                    expected[name] = digest
                elif expected.get(name) != digest:
                    failed.append(name)
                    print("differs: %s (%s)" % (name, "no kept hash" if name not in expected
                                                else "see %s" % workdir))
    if args.update:
        with open(HASHES, "w") as f:
            f.write("# SHA-256 of each case's reduced record; golden_records.py --update\n")
            for name in sorted(expected):
                f.write("%s %s\n" % (name, expected[name]))
        print("wrote %d hashes to %s" % (len(expected), HASHES))
        return 0
    if failed:
        print("%d of the golden records differ" % len(failed))
        return 1
    print("%d golden records as kept" % (len(groups) * len(MODELS) * 8))
    return 0


if __name__ == "__main__":
    sys.exit(main())
