#!/usr/bin/python3
"""Scores tralvik configurations on the generated scenes and the real clips.

    eval/bench_scenes.py --split test          the report (100 clips + real)
    eval/bench_scenes.py --split dev           the set to tune on
    eval/bench_scenes.py --smoke               a few short clips, seconds

Clips are made on first use under --cache (deterministic by seed) and kept
there. The development and the test split come from two different seeds:
tune on dev, report on test, never tune on test.

Per configuration and generated clip: the share of frames, among those
where the person shows at least one part, with every visible part valid and
within 10 px of its truth (then median, 10th percentile and worst clip over
the clips); swap frames (a valid part over 10 px from its truth and nearer
another part's); frames with a part on background (far from every part of
the person); on frames and clips with nobody near the camera, the share
reported with no valid part, and with personExists 0; the tracker's CPU
time per frame (decoding included; the grab-only line shows decoding alone)
and its worst frame period. Per clip class: head height, skin tone, light
(steady or a sudden change) and motion, with the crossing clips' swaps. On
the close-up real clip, the frames where a hand is published on the face
(the face as the cascade finds it): a face split into head and hand.
"""

import argparse
import concurrent.futures
import functools
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import realclips  # noqa: E402
import scenegen  # noqa: E402

SEEDS = {"dev": 1001, "test": 2002, "smoke": 7}
PART_KEYS = ("head", "leftHand", "rightHand")  # truth order: head, left, right
WITHIN = 10.0

# name, options, model: "default" (the shipped file), "trained" (tltrain
# from the truth's face box on the first frame the face shows) or "none" (no
# model file and no box: the face-anchored mode finds the face itself).
CONFIGS = [
    ("default", [], "default"),
    ("trained", [], "trained"),
    ("trained -adapt", ["-adapt"], "trained"),
    ("trained -partial", ["-partial"], "trained"),
    ("trained -adapt -partial", ["-adapt", "-partial"], "trained"),
    ("trained -room", ["-room"], "trained"),
    ("trained -room -partial", ["-room", "-partial"], "trained"),
    ("trained -adapt -partial -still", ["-adapt", "-partial", "-still"], "trained"),
    ("auto", ["-auto"], "none"),
]


def missing_options(build, options):
    """The options this build of tralvik does not know (from its usage line)."""
    _, _, usage = run([os.path.join(build, "tessrak", "tralvik"), "-h"])
    known = set(w.strip("[]{}") for w in usage.split())
    return [o for o in options if o not in known]


def run(cmd):
    """Runs cmd; returns (status, CPU seconds of that process, stderr)."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, usage.ru_utime + usage.ru_stime, err


def made_now(folder):
    """Whether the clip in folder was made as scenegen makes clips now."""
    try:
        with open(os.path.join(folder, "meta.json")) as f:
            return json.load(f).get("clip_version") == scenegen.CLIP_VERSION
    except (OSError, ValueError):
        return False


def make_clip(args):
    seed, index, folder, frames = args
    if not made_now(folder):
        # The model trained on the clip before goes with it.
        shutil.rmtree(os.path.join(folder, "model"), ignore_errors=True)
        scenegen.write_clip(seed, index, folder, frames)
    return folder


def generated(cache, split, count, frames, jobs):
    seed = SEEDS[split]
    todo = [(seed, i, os.path.join(cache, split, "%03d" % i), frames) for i in range(count)]
    with concurrent.futures.ProcessPoolExecutor(jobs, initializer=os.nice, initargs=(5,)) as pool:
        return list(pool.map(make_clip, todo))


def train(build, folder, data):
    """The model tltrain fits from the face box; the shipped one when the
    clip shows no face."""
    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    box = meta.get("face_box")
    if box is None:
        return data
    model = os.path.join(folder, "model")
    if not os.path.exists(os.path.join(model, "pelko.both.tl")):
        os.makedirs(model, exist_ok=True)
        status, _, err = run(
            [
                os.path.join(build, "tessrak", "tltrain"),
                "-video",
                os.path.join(folder, "clip.mp4"),
                "-box",
            ]
            + [str(v) for v in box]
            + ["-frame", str(meta["face_box_frame"]), "-o", os.path.join(model, "pelko.both.tl")]
        )
        if status != 0:
            print("tltrain failed on %s: %s" % (folder, err.strip()), file=sys.stderr)
            return data
    return model


def track(build, video, path, options, frames, out):
    """Runs tralvik on video with the model under path (None: no -path at
    all); returns its records and CPU seconds."""
    cmd = [os.path.join(build, "tessrak", "tralvik")]
    if path is not None:
        cmd += ["-path", path]
    cmd += ["-video", video, "-nodpy", "-record", out] + options
    if frames:
        cmd += ["-frames", str(frames)]
    status, cpu, err = run(["nice"] + cmd)
    if status != 0:
        raise RuntimeError("%s: status %d: %s" % (" ".join(cmd), status, err.strip()[-400:]))
    with open(out) as f:
        records = [json.loads(line) for line in f if line.strip()]
    return records, cpu


def to_pixels(part, size):
    """A record's part (origin the frame centre, unit the frame width) in
    tracked pixels."""
    w, h = size
    return part["u"] * w + w // 2, part["v"] * w + h // 2


def worst_period_ms(records):
    """The longest time between two consecutive records' capture times."""
    times = [r["timestampSec"] + 1e-6 * r["timestampUsec"] for r in records]
    return max((1000.0 * (b - a) for a, b in zip(times, times[1:])), default=0.0)


def score_clip(records, truths, size):
    s = {
        "frames": 0,
        "eligible": 0,
        "good": 0,
        "swaps": 0,
        "background": 0,
        "nobody": 0,
        "nobody_ok": 0,
        "nobody_absent": 0,
        "all3": 0,
        "all3_good": 0,
    }
    for rec, t in zip(records, truths):
        s["frames"] += 1
        valid = [bool(rec[k]["valid"]) for k in PART_KEYS]
        where = [to_pixels(rec[k], size) for k in PART_KEYS]
        parts = t["parts"]
        present = [p for p in parts if p["pixels"] >= 3]
        # On background: nowhere near any part of the person that shows.
        on_back = False
        for i in range(3):
            if not valid[i]:
                continue
            near = False
            for p in present:
                m = 0.5 * (p["suu"] + p["svv"])
                reach = WITHIN + 2 * math.sqrt(
                    m + math.sqrt(0.25 * (p["suu"] - p["svv"]) ** 2 + p["suv"] ** 2)
                )
                near = near or math.hypot(where[i][0] - p["u"], where[i][1] - p["v"]) <= reach
            on_back = on_back or not near
        s["background"] += on_back
        if t["nobody"]:
            s["nobody"] += 1
            s["nobody_ok"] += not any(valid)
            s["nobody_absent"] += not any(valid) and not rec["personExists"]
            continue
        visible = [i for i in range(3) if parts[i]["visible"]]
        if not visible:
            continue
        s["eligible"] += 1
        good, swapped = True, False
        for i in visible:
            e = math.hypot(where[i][0] - parts[i]["u"], where[i][1] - parts[i]["v"])
            good = good and valid[i] and e <= WITHIN
            if valid[i] and e > WITHIN:
                for j in visible:
                    if (
                        j != i
                        and math.hypot(where[i][0] - parts[j]["u"], where[i][1] - parts[j]["v"]) < e
                    ):
                        swapped = True
        s["good"] += good
        s["swaps"] += swapped
        if len(visible) == 3:
            s["all3"] += 1
            s["all3_good"] += good
    return s


def percentile(values, q):
    v = sorted(values)
    if not v:
        return float("nan")
    k = (len(v) - 1) * q
    i = int(math.floor(k))
    return v[i] if i + 1 >= len(v) else v[i] + (v[i + 1] - v[i]) * (k - i)


def bench_config(build, data, config, clips, reals, tmp, frames_limit, jobs):
    name, options, model = config

    def one_generated(folder):
        path = {"trained": lambda: train(build, folder, data), "none": lambda: None}.get(
            model, lambda: data
        )()
        with open(os.path.join(folder, "truth.jsonl")) as f:
            truths = [json.loads(line) for line in f]
        out = os.path.join(tmp, name.replace(" ", "_") + "_" + os.path.basename(folder) + ".jsonl")
        records, cpu = track(build, os.path.join(folder, "clip.mp4"), path, options, 0, out)
        with open(os.path.join(folder, "meta.json")) as f:
            size = json.load(f)["tracked_size"]
        if len(records) != len(truths):
            print(
                "%s %s: %d records for %d frames" % (name, folder, len(records), len(truths)),
                file=sys.stderr,
            )
        s = score_clip(records, truths, size)
        s["cpu"], s["clip"] = cpu, os.path.basename(folder)
        s["worst_period_ms"] = worst_period_ms(records)
        with open(os.path.join(folder, "meta.json")) as f:
            meta = json.load(f)
        s["head_px"], s["motion"] = meta["head_px"], meta["motion"]
        s["tone"] = tone_band(meta["face_tone"])
        s["light"] = "light jump" if meta["jump_at"] >= 0 else "steady light"
        return s

    def one_real(real):
        rname, video, kind, frames = real
        out = os.path.join(tmp, name.replace(" ", "_") + "_real_" + rname + ".jsonl")
        records, cpu = track(build, video, None if model == "none" else data, options, frames, out)
        r = {"name": rname, "kind": kind, "frames": len(records), "cpu": cpu}
        r["worst_period_ms"] = worst_period_ms(records)
        if kind == "face":
            r["hit"] = sum(1 for rec in records if rec["head"]["valid"])
            r["split"], r["face_frames"] = split_faces(records, cascade_faces(video, frames))
        else:
            empty = [not any(rec[k]["valid"] for k in PART_KEYS) for rec in records]
            r["hit"] = sum(empty)
            r["absent"] = sum(e and not rec["personExists"] for e, rec in zip(empty, records))
        return r

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        gen = list(pool.map(one_generated, clips))
        real = list(pool.map(one_real, reals))
    return gen, real


CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"

# Skin tone bands by the face tone's luma (sRGB, Rec. 601 weights): the
# generator's tones run from about 210 (lightest) to 60 (darkest).
TONE_BANDS = [(0, 100, "dark skin"), (100, 160, "medium skin"), (160, 256, "light skin")]


def tone_band(rgb):
    y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]
    return next(name for lo, hi, name in TONE_BANDS if lo <= y < hi)


@functools.lru_cache(maxsize=None)
def cascade_faces(video, frames):
    """Per frame of the video, the largest face the frontal cascade finds
    (x, y, w, h in the video's pixels, then its width), or None."""
    import cv2

    cascade = cv2.CascadeClassifier(CASCADE)
    capture = cv2.VideoCapture(video)
    out = []
    while len(out) < frames:
        ok, img = capture.read()
        if not ok:
            break
        found = cascade.detectMultiScale(
            cv2.cvtColor(img, cv2.COLOR_BGR2GRAY), 1.1, 4, minSize=(40, 40)
        )
        box = max(found, key=lambda b: b[2] * b[3]) if len(found) else None
        out.append(None if box is None else (tuple(int(v) for v in box), img.shape[1]))
    return tuple(out)


def split_faces(records, faces):
    """Frames where a hand is published on the face's box, among the frames
    with a face found; returns (split frames, frames with a face)."""
    split = seen = 0
    for rec, face in zip(records, faces):
        if face is None:
            continue
        seen += 1
        (x, y, w, h), source_w = face
        zoom = source_w / rec["width"]
        hit = False
        for k in PART_KEYS[1:]:
            if rec[k]["valid"]:
                u, v = to_pixels(rec[k], (rec["width"], rec["height"]))
                hit = hit or (x <= zoom * u <= x + w and y <= zoom * v <= y + h)
        split += hit
    return split, seen


def face_found(folder):
    """Whether OpenCV's frontal face cascade finds the person's face in the
    encoded clip, on the frame the face box comes from, at the source size.
    Returns (head height in tracked pixels, found) or None without a face."""
    import cv2

    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    if meta.get("face_box") is None:
        return None
    n = meta["face_box_frame"]
    with open(os.path.join(folder, "truth.jsonl")) as f:
        for i, line in enumerate(f):
            if i == n:
                truth = json.loads(line)
                break
    video = cv2.VideoCapture(os.path.join(folder, "clip.mp4"))
    video.set(cv2.CAP_PROP_POS_FRAMES, n)
    ok, img = video.read()
    if not ok:
        return None
    zoom = img.shape[1] / meta["tracked_size"][0]
    head = truth["parts"][0]
    faces = cv2.CascadeClassifier(CASCADE).detectMultiScale(
        cv2.cvtColor(img, cv2.COLOR_BGR2GRAY), 1.1, 3, minSize=(20, 20)
    )
    hit = any(
        abs(x + w / 2 - zoom * head["u"]) < w / 2 and abs(y + h / 2 - zoom * head["v"]) < h / 2
        for x, y, w, h in faces
    )
    return truth["head_height"], hit


def face_report(clips):
    """Share of clips whose face the cascade finds, by head height."""
    bands = HEAD_BANDS
    found = {b: [0, 0] for b in bands}
    for r in filter(None, map(face_found, clips)):
        for lo, hi in bands:
            if lo <= r[0] < hi:
                found[(lo, hi)][0] += r[1]
                found[(lo, hi)][1] += 1
    return ", ".join(
        "head %d-%d px: %d of %d" % (lo, min(hi, 120), f[0], f[1]) for (lo, hi), f in found.items()
    )


def summarise(name, gen, real):
    shares = [(s["good"] / s["eligible"], s["clip"]) for s in gen if s["eligible"] >= 10]
    values = [v for v, _ in shares]
    worst = min(shares) if shares else (float("nan"), "-")
    frames = sum(s["frames"] for s in gen) + sum(r["frames"] for r in real)
    cpu = sum(s["cpu"] for s in gen) + sum(r["cpu"] for r in real)
    nobody = sum(s["nobody"] for s in gen)
    nobody_ok = sum(s["nobody_ok"] for s in gen)
    street = [r for r in real if r["kind"] == "nobody"]
    face = [r for r in real if r["kind"] == "face"]
    crossing = [s for s in gen if s["motion"] == "cross"]
    periods = [s["worst_period_ms"] for s in gen] + [r["worst_period_ms"] for r in real]

    def share(a, b):
        return 100.0 * a / b if b else float("nan")

    return {
        "config": name,
        "clips": len(values),
        "mean": 100 * sum(values) / len(values) if values else float("nan"),
        "median": 100 * percentile(values, 0.5),
        "p10": 100 * percentile(values, 0.1),
        "worst": "%.0f (%s)" % (100 * worst[0], worst[1]),
        "ge95": sum(1 for v in values if v >= 0.95),
        "swaps": sum(s["swaps"] for s in gen),
        "swap_clips": sum(1 for s in gen if s["swaps"]),
        "background": share(sum(s["background"] for s in gen), sum(s["frames"] for s in gen)),
        "empty_nobody": share(nobody_ok, nobody),
        "real_nobody": share(sum(r["hit"] for r in street), sum(r["frames"] for r in street)),
        "real_face": share(sum(r["hit"] for r in face), sum(r["frames"] for r in face)),
        "empty_absent": share(sum(s["nobody_absent"] for s in gen), nobody),
        "real_absent": {r["name"]: share(r["absent"], r["frames"]) for r in street},
        "face_split": {
            r["name"]: (r["split"], r["face_frames"]) for r in face if "split" in r
        },
        "crossing_swaps": (sum(s["swaps"] for s in crossing), len(crossing)),
        "worst_period_ms": max(periods, default=float("nan")),
        "median_worst_period_ms": percentile(periods, 0.5),
        "ms_per_frame": 1000.0 * cpu / frames if frames else float("nan"),
        "all3": share(sum(s["all3_good"] for s in gen), sum(s["all3"] for s in gen)),
        "per_real": {r["name"]: share(r["hit"], r["frames"]) for r in real},
        "by_head": by(
            gen,
            lambda s: "head %d-%d px"
            % next((lo, min(hi, 120)) for lo, hi in HEAD_BANDS if lo <= s["head_px"] < hi),
        ),
        "by_motion": by(gen, lambda s: s["motion"]),
        "by_tone": by(gen, lambda s: s["tone"]),
        "by_light": by(gen, lambda s: s["light"]),
        "per_clip": gen,
    }


HEAD_BANDS = [(15, 30), (30, 60), (60, 121)]


def by(gen, key):
    """Median share per group of clips, with the group's clip count."""
    groups = {}
    for s in gen:
        if s["eligible"] >= 10:
            groups.setdefault(key(s), []).append(s["good"] / s["eligible"])
    return {k: (100 * percentile(v, 0.5), len(v)) for k, v in sorted(groups.items())}


HEADER = (
    "| configuration | clips | mean % | median % | 10th pct % | worst % (clip) | clips >= 95 % "
    "| swap frames (clips) | part on background % | nobody: empty frames % "
    "| nobody: real clips % | face clip: head % | CPU ms/frame |"
)


def table_row(r):
    return (
        "| %s | %d | %.1f | %.1f | %.1f | %s | %d | %d (%d) | %.1f | %.1f | %.1f | %.1f | %.2f |"
        % (
            r["config"],
            r["clips"],
            r["mean"],
            r["median"],
            r["p10"],
            r["worst"],
            r["ge95"],
            r["swaps"],
            r["swap_clips"],
            r["background"],
            r["empty_nobody"],
            r["real_nobody"],
            r["real_face"],
            r["ms_per_frame"],
        )
    )


def main():
    ap = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    ap.add_argument(
        "--build",
        default=os.path.join(os.path.dirname(HERE), "build"),
        help="build folder with tessrak/tralvik",
    )
    ap.add_argument(
        "--data",
        default=os.path.join(os.path.dirname(HERE), "data"),
        help="folder of the shipped model",
    )
    ap.add_argument("--cache", default=None, help="where clips are kept (default BUILD/eval/clips)")
    ap.add_argument("--split", choices=("dev", "test"), default="dev")
    ap.add_argument("--clips", type=int, default=100)
    ap.add_argument("--frames", type=int, default=150)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--config", action="append", help="only the named configurations")
    ap.add_argument("--no-real", action="store_true", help="generated clips only")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument(
        "--smoke", action="store_true", help="three short clips and one still; checks an easy clip"
    )
    a = ap.parse_args()
    cache = a.cache or os.path.join(a.build, "eval", "clips")
    configs = [c for c in CONFIGS if not a.config or c[0] in a.config]
    if a.smoke:
        return smoke(a, cache)
    clips = generated(cache, a.split, a.clips, a.frames, a.jobs)
    reals = [] if a.no_real else realclips.real_clips(cache)
    grab = None
    tmp = tempfile.mkdtemp(prefix="bench_scenes.")
    try:
        rows = []
        for config in configs:
            unknown = missing_options(a.build, config[1])
            if unknown:
                print(
                    "%s: skipped: this tralvik does not know %s" % (config[0], " ".join(unknown)),
                    flush=True,
                )
                continue
            gen, real = bench_config(a.build, a.data, config, clips, reals, tmp, 0, a.jobs)
            rows.append(summarise(config[0], gen, real))
            print(
                table_row(rows[-1])
                if len(rows) > 1
                else HEADER + "\n|" + "---|" * 13 + "\n" + table_row(rows[-1]),
                flush=True,
            )
        gen, real = bench_config(
            a.build, a.data, ("grab only", ["-noproc"], "default"), clips[:10], [], tmp, 0, a.jobs
        )
        grab = 1000.0 * sum(s["cpu"] for s in gen) / max(1, sum(s["frames"] for s in gen))
        print("decoding alone (-noproc): %.2f CPU ms/frame" % grab)
        print("faces found by the cascade: " + face_report(clips))
        for r in rows:
            print(
                "%s: nobody on real clips %s"
                % (r["config"], ", ".join("%s %.0f %%" % kv for kv in r["per_real"].items()))
            )
        print(
            "median share by head height and by motion; all three in view: all three within 10 px"
        )
        for r in rows:
            print(
                "%s: %s; %s; all three %.1f %%"
                % (
                    r["config"],
                    ", ".join("%s %.0f (%d)" % (k, v[0], v[1]) for k, v in r["by_head"].items()),
                    ", ".join("%s %.0f" % (k, v[0]) for k, v in r["by_motion"].items()),
                    r["all3"],
                )
            )
        print("median share by skin tone and by light; swaps on the crossing clips")
        for r in rows:
            print(
                "%s: %s; %s; crossing: %d swap frames in %d clips"
                % (
                    r["config"],
                    ", ".join("%s %.0f (%d)" % (k, v[0], v[1]) for k, v in r["by_tone"].items()),
                    ", ".join("%s %.0f (%d)" % (k, v[0], v[1]) for k, v in r["by_light"].items()),
                    r["crossing_swaps"][0],
                    r["crossing_swaps"][1],
                )
            )
        print(
            "personExists 0 with no part valid: on empty frames and per real clip with nobody;"
            " a hand on the face of the close-up; frame periods"
        )
        for r in rows:
            print(
                "%s: empty %.1f %%; %s; %s; worst frame period %.1f ms (median of clips' worst %.1f)"
                % (
                    r["config"],
                    r["empty_absent"],
                    ", ".join("%s %.1f %%" % kv for kv in r["real_absent"].items()) or "-",
                    ", ".join(
                        "%s: hand on the face in %d of %d frames with a face" % (k, v[0], v[1])
                        for k, v in r["face_split"].items()
                    )
                    or "-",
                    r["worst_period_ms"],
                    r["median_worst_period_ms"],
                )
            )
        if a.json:
            with open(a.json, "w") as f:
                json.dump(
                    {"split": a.split, "seed": SEEDS[a.split], "rows": rows, "grab_ms": grab},
                    f,
                    indent=1,
                )
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


def smoke(a, cache):
    """The whole chain on short clips: generate, encode, train, track, score.
    The easy clip (a near person waving in even light before a plain wall)
    must be tracked by the trained model on nine frames in ten, no swap."""
    folder = os.path.join(cache, "smoke")
    easy = os.path.join(folder, "easy")
    make_clip((SEEDS["smoke"], scenegen.EASY, easy, 45))
    clips = [easy] + generated(cache, "smoke", 1, 30, 1)
    stills = realclips.real_clips(cache, ["building"])
    tmp = tempfile.mkdtemp(prefix="bench_scenes.")
    failed = False
    try:
        for config in [c for c in CONFIGS if c[0] in ("default", "trained")]:
            gen, real = bench_config(a.build, a.data, config, clips, stills, tmp, 0, 1)
            for s in gen:
                print(
                    "%s %s: %d of %d frames good, %d swaps, %d on background"
                    % (config[0], s["clip"], s["good"], s["eligible"], s["swaps"], s["background"])
                )
            for r in real:
                print(
                    "%s %s: %d of %d frames with nobody"
                    % (config[0], r["name"], r["hit"], r["frames"])
                )
            e = gen[0]
            if config[0] == "trained" and (
                e["eligible"] < 40 or e["good"] < 0.9 * e["eligible"] or e["swaps"]
            ):
                print(
                    "FAIL: the trained model on the easy clip: %d of %d frames good, %d swaps"
                    % (e["good"], e["eligible"], e["swaps"])
                )
                failed = True
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
