"""The evaluation set's own parts: the truth the generator states and the
benchmark's scoring of records against it."""

import math
import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import bench_scenes  # noqa: E402
import scenegen  # noqa: E402

SIZE = (320, 240)


def truth(parts, nobody=False):
    """A truth line with the given parts: (u, v) visible, or None not in view."""
    out = []
    for p in parts:
        if p is None:
            out.append({"pixels": 0, "visible": False})
        else:
            out.append(
                {
                    "pixels": 200,
                    "u": p[0],
                    "v": p[1],
                    "suu": 16.0,
                    "svv": 25.0,
                    "suv": 0.0,
                    "visible": True,
                }
            )
    return {"nobody": nobody, "parts": out}


def record(parts, person=None):
    """A record with parts at tracked pixels (u, v), or None for invalid;
    the person flag set when any part is valid unless given."""
    w, h = SIZE
    out = {"personExists": int(any(p is not None for p in parts) if person is None else person)}
    out["width"], out["height"] = w, h
    for key, p in zip(bench_scenes.PART_KEYS, parts):
        if p is None:
            out[key] = {"valid": 0, "u": 0.0, "v": 0.0}
        else:
            out[key] = {"valid": 1, "u": (p[0] - w // 2) / w, "v": (p[1] - h // 2) / w}
    return out


HEAD, LEFT, RIGHT = (160, 60), (220, 150), (100, 150)


@pytest.mark.parametrize(
    "name, rec, tru, expect",
    [
        (
            "all on their truth",
            [HEAD, LEFT, RIGHT],
            [HEAD, LEFT, RIGHT],
            {"good": 1, "swaps": 0, "background": 0},
        ),
        ("within 10 px", [(167, 67), LEFT, RIGHT], [HEAD, LEFT, RIGHT], {"good": 1}),
        ("just past 10 px", [(168, 67), LEFT, RIGHT], [HEAD, LEFT, RIGHT], {"good": 0, "swaps": 0}),
        (
            "hands swapped",
            [HEAD, RIGHT, LEFT],
            [HEAD, LEFT, RIGHT],
            {"good": 0, "swaps": 1, "background": 0},
        ),
        (
            "a hand on the wall",
            [HEAD, (300, 20), RIGHT],
            [HEAD, LEFT, RIGHT],
            {"good": 0, "background": 1},
        ),
        (
            "a hand out of view, not asked",
            [HEAD, None, RIGHT],
            [HEAD, None, RIGHT],
            {"good": 1, "all3": 0},
        ),
        (
            "a visible hand left out",
            [HEAD, None, RIGHT],
            [HEAD, LEFT, RIGHT],
            {"good": 0, "all3": 1},
        ),
        (
            "nobody, nothing published",
            [None, None, None],
            [None, None, None],
            {"nobody": 1, "nobody_ok": 1, "nobody_absent": 1, "eligible": 0},
        ),
        (
            "nobody, a part published",
            [HEAD, None, None],
            [None, None, None],
            {"nobody": 1, "nobody_ok": 0, "background": 1},
        ),
    ],
)
def test_score_clip(name, rec, tru, expect):
    s = bench_scenes.score_clip(
        [record(rec)], [truth(tru, nobody=all(p is None for p in tru))], SIZE
    )
    for key, value in expect.items():
        assert s[key] == value, (name, key, s)


def test_nobody_with_no_part_valid_but_a_person_claimed_is_not_absent():
    s = bench_scenes.score_clip([record([None] * 3, person=1)], [truth([None] * 3, True)], SIZE)
    assert (s["nobody_ok"], s["nobody_absent"]) == (1, 0)


# The close-up's face box in source pixels of a 640-wide video (twice the
# tracked size): the face spans tracked pixels 100-160 across, 40-100 down.
FACE = ((200, 80, 120, 120), 640)


@pytest.mark.parametrize(
    "name, parts, face, split, seen",
    [
        ("head alone on the face", [(130, 70), None, None], FACE, 0, 1),
        ("a hand on the face", [(130, 70), (150, 90), None], FACE, 1, 1),
        ("the other hand on the face", [(130, 70), None, (101, 41)], FACE, 1, 1),
        ("a hand beside the face", [(130, 70), (170, 70), None], FACE, 0, 1),
        ("no face found, not counted", [(130, 70), (130, 70), None], None, 0, 0),
    ],
)
def test_a_hand_on_the_face_splits_it(name, parts, face, split, seen):
    assert bench_scenes.split_faces([record(parts)], [face]) == (split, seen), name


def test_worst_period_is_the_longest_gap_between_captures():
    recs = [{"timestampSec": 10, "timestampUsec": u} for u in (0, 33000, 99000, 120000)]
    assert bench_scenes.worst_period_ms(recs) == pytest.approx(66.0)
    assert bench_scenes.worst_period_ms(recs[:1]) == 0.0


@pytest.mark.parametrize(
    "rgb, band",
    [
        ((236, 200, 176), "light skin"),
        ((198, 140, 104), "medium skin"),
        ((160, 104, 72), "medium skin"),
        ((120, 76, 52), "dark skin"),
        ((84, 52, 36), "dark skin"),
    ],
)
def test_tone_bands_cover_the_generators_tones(rgb, band):
    assert bench_scenes.tone_band(rgb) == band


def test_record_origin_is_the_frame_centre_in_frame_widths():
    assert bench_scenes.to_pixels({"u": 0.0, "v": 0.0}, SIZE) == (160, 120)
    assert bench_scenes.to_pixels({"u": 0.25, "v": -0.25}, SIZE) == (240, 40)


def test_truth_of_a_drawn_ellipse_is_its_centre_and_covariance():
    labels = np.zeros((scenegen.SOURCE_H, scenegen.SOURCE_W), np.uint8)
    # Semi-axes a, b of a filled ellipse give variances a²/4, b²/4.
    scenegen._ellipse(labels, None, 0, 200, 160, 40, 60, 1 + scenegen.HEAD)
    t = scenegen.truth_of(labels, True)
    head = t["parts"][scenegen.HEAD]
    assert head["u"] == pytest.approx(100, abs=0.5)
    assert head["v"] == pytest.approx(80, abs=0.5)
    assert head["suu"] == pytest.approx(20 * 20 / 4, rel=0.08)
    assert head["svv"] == pytest.approx(30 * 30 / 4, rel=0.08)
    assert t["parts"][scenegen.LEFT]["pixels"] == 0
    assert not t["contact"]


def test_contact_when_two_parts_touch():
    labels = np.zeros((scenegen.SOURCE_H, scenegen.SOURCE_W), np.uint8)
    labels[100:140, 100:140] = 1 + scenegen.LEFT
    labels[100:140, 140:180] = 1 + scenegen.RIGHT
    assert scenegen.truth_of(labels, True)["contact"]
    labels[:, 140:144] = 0
    assert not scenegen.truth_of(labels, True)["contact"]


def test_a_clip_is_the_same_for_the_same_seed_and_differs_for_another():
    def first(seed):
        img, t = next(scenegen.Clip(seed, 0, 3).frames())
        return img, t

    a, ta = first(11)
    b, tb = first(11)
    c, _ = first(12)
    assert np.array_equal(a, b) and ta == tb
    assert not np.array_equal(a, c)


def test_a_clip_is_written_byte_for_byte_the_same(tmp_path):
    # What the evaluation's figures and the -auto tests rely on: the encoder
    # too gives the same clip for the same seed and index.
    a, b = tmp_path / "a", tmp_path / "b"
    for folder in (a, b):
        scenegen.write_clip(2002, 39, str(folder), 60)
    assert (a / "clip.mp4").read_bytes() == (b / "clip.mp4").read_bytes()


def test_truth_follows_the_drawn_person():
    """The head's truth lies on the face's skin in the drawn frame."""
    clip = scenegen.Clip(5, 0, 1)
    img, t = next(clip.frames())
    head = t["parts"][scenegen.HEAD]
    assert head["visible"]
    x, y = int(round(head["u"] * scenegen.ZOOM)), int(round(head["v"] * scenegen.ZOOM))
    b, g, r = (float(v) for v in img[y, x])
    # Skin: red over green over blue, whatever the light.
    assert r > g > b, (r, g, b)
    assert t["head_height"] == pytest.approx(clip.p.head, rel=0.02)
    assert math.isfinite(head["suu"]) and head["suu"] > 0
