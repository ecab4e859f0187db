"""The plot shows the tracks: coloured pixels where a known track runs, gaps
where its part was invalid, and a PNG from the command line."""

import subprocess
import sys

import matplotlib.colors
import matplotlib.image
import numpy as np
import pytest

from conftest import SOURCE_DIR, TRALVIK, need_binary
from tralvik import ImagePoint, Person, to_array, write_records
from tralvik.plot import draw

SIZE = (320, 240)
RED = np.array(matplotlib.colors.to_rgb("tab:red"))
GREEN = np.array(matplotlib.colors.to_rgb("tab:green"))
GAP = range(20, 30)


def known_track():
    """50 frames 40 ms apart: the head along y = 88 from x = 64 to 256, gone
    on frames 20 to 29; the left hand still at (48, 184); no right hand."""
    records = []
    for i in range(50):
        head = ImagePoint(i not in GAP, -0.3 + 0.6 * i / 49, -0.1)
        left = ImagePoint(True, -0.35, 0.2)
        records.append(Person(i, 100, 40000 * i, True, left, ImagePoint(), head))
    return records


def picture(fig, path):
    fig.savefig(path, dpi=100)
    rgb = matplotlib.image.imread(path)[:, :, :3]
    assert rgb.shape[:2] == (fig.bbox.height, fig.bbox.width)
    return rgb


def colour_near(rgb, ax, x, y, colour, reach=2) -> bool:
    """Whether a pixel within `reach` of data point (x, y) of `ax` has `colour`."""
    col, row = ax.transData.transform((x, y))
    row = rgb.shape[0] - row
    r0, c0 = int(round(row)), int(round(col))
    patch = rgb[r0 - reach : r0 + reach + 1, c0 - reach : c0 + reach + 1]
    return bool((np.abs(patch - colour).max(axis=2) < 0.12).any())


def test_tracks_run_where_the_parts_were(tmp_path):
    fig = draw(to_array(known_track()), SIZE)
    rgb = picture(fig, tmp_path / "tracks.png")
    frame_ax, u_ax, v_ax = fig.axes
    # Along the head's path, on both sides of its gap (the frame panel joins
    # nothing across it either, but the gap's ends lie on the same line).
    for x in np.linspace(64, 256, 12)[[0, 1, 2, 3, 8, 9, 10, 11]]:
        assert colour_near(rgb, frame_ax, x, 88, RED), x
    assert colour_near(rgb, frame_ax, 48, 184, GREEN)
    # Away from every track: the panel's white background.
    assert not colour_near(rgb, frame_ax, 160, 200, RED)
    assert not colour_near(rgb, frame_ax, 160, 200, GREEN)
    # x against time: red while the head is valid, nothing inside its gap.
    t = np.arange(50) * 0.04
    x = 64 + 192 * np.arange(50) / 49
    for i in (2, 10, 17, 33, 45):
        assert colour_near(rgb, u_ax, t[i], x[i], RED), i
    for i in (22, 24, 26):
        assert not colour_near(rgb, u_ax, t[i], x[i], RED, reach=1), i
    assert colour_near(rgb, v_ax, t[40], 88, RED)
    assert colour_near(rgb, v_ax, t[40], 184, GREEN)


def test_truth_is_drawn_dashed_over_the_frame(tmp_path):
    records = known_track()
    truth = [Person(p.frame_number, p.timestamp_sec, p.timestamp_usec, True,
                    p.left_hand, p.right_hand, ImagePoint(True, p.head.u, 0.2))
             for p in records]
    fig = draw(to_array(records), SIZE, to_array(truth))
    rgb = picture(fig, tmp_path / "truth.png")
    # The truth's head runs along y = 184, where no tracked head ever was:
    # red along that row, with breaks between the dashes.
    ax = fig.axes[0]
    (c0, row), (c1, _) = ax.transData.transform([(70, 184), (250, 184)])
    line = rgb[rgb.shape[0] - int(round(row)), int(c0) : int(c1)]
    red = np.abs(line - RED).max(axis=1) < 0.12
    assert 0.3 < red.mean() < 0.95


def run_plot(*args):
    return subprocess.run([sys.executable, "-m", "tralvik", "plot", *args],
                          cwd=SOURCE_DIR / "python", capture_output=True, text=True, timeout=120)


def test_the_command_draws_a_server_record(tmp_path):
    need_binary(TRALVIK)
    record = tmp_path / "demo.jsonl"
    subprocess.run([str(TRALVIK), "-video", "demo", "-nodpy", "-path", str(SOURCE_DIR / "data"),
                    "-frames", "200", "-record", str(record)],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    out = tmp_path / "demo.png"
    done = run_plot(str(record), "-o", str(out), "--size", "320x240", "--truth", str(record))
    assert done.returncode == 0, done.stderr
    rgb = matplotlib.image.imread(out)[:, :, :3]
    for colour in ("tab:red", "tab:green", "tab:blue"):
        near = np.abs(rgb - np.array(matplotlib.colors.to_rgb(colour))).max(axis=2) < 0.12
        assert near.sum() > 500, colour


@pytest.mark.parametrize(
    "args, message",
    [
        (["missing.jsonl", "-o", "x.png"], "missing.jsonl"),
        (["RECORD", "-o", "x.png", "--size", "320by240"], "WIDTHxHEIGHT"),
        (["RECORD", "-o", "x.png", "--size", "0x240"], "positive"),
        # A file of nothing but broken lines, and an empty one: nothing to draw.
        (["BAD", "-o", "x.png"], "bad.jsonl: no records to draw"),
        (["EMPTY", "-o", "x.png"], "empty.jsonl: no records to draw"),
    ],
)
def test_bad_input_is_a_message_and_status_1(tmp_path, args, message):
    good = tmp_path / "good.jsonl"
    write_records(good, known_track())
    bad = tmp_path / "bad.jsonl"
    bad.write_text("not json\n")
    empty = tmp_path / "empty.jsonl"
    empty.write_text("")
    names = {"RECORD": str(good), "BAD": str(bad), "EMPTY": str(empty),
             "x.png": str(tmp_path / "x.png")}
    done = run_plot(*(names.get(a, a) for a in args))
    assert done.returncode == 1
    assert message in done.stderr
    assert not (tmp_path / "x.png").exists()


def test_no_line_joins_a_jump_or_frames_missing_from_the_log(tmp_path):
    """The head at x = 64 on frames 0 to 9, at x = 256 from frame 10 on (a
    jump), and frames 20 to 29 missing from the log while it moves on."""
    records = []
    for i in list(range(20)) + list(range(30, 40)):
        u = -0.3 if i < 10 else 0.3 - 0.1 * (i >= 30)
        records.append(Person(i, 100, 40000 * i, True, ImagePoint(), ImagePoint(),
                              ImagePoint(True, u, -0.1)))
    fig = draw(to_array(records), SIZE)
    rgb = picture(fig, tmp_path / "jump.png")
    frame_ax, u_ax = fig.axes[:2]
    assert colour_near(rgb, frame_ax, 64, 88, RED) and colour_near(rgb, frame_ax, 256, 88, RED)
    assert not colour_near(rgb, frame_ax, 160, 88, RED, reach=1)
    # Against time: no line from frame 19 (x = 256) to frame 30 (x = 224).
    assert not colour_near(rgb, u_ax, 25 * 0.04, 240, RED, reach=1)


def test_one_legend_for_the_figure_and_units_on_every_axis():
    fig = draw(to_array(known_track()), SIZE)
    assert len(fig.legends) == 1 and all(ax.get_legend() is None for ax in fig.axes)
    labels = [t.get_text() for t in fig.legends[0].get_texts()]
    assert labels == ["head", "left hand", "right hand"]
    for ax in fig.axes:
        assert "(" in ax.get_ylabel(), ax.get_ylabel()
    assert fig.axes[-1].get_xlabel() == "time (s)"


def test_the_frame_size_comes_from_the_records():
    records = known_track()
    for p in records:
        p.width, p.height = 640, 480
    fig = draw(to_array(records))
    assert fig.axes[0].get_xlim() == (0, 640) and fig.axes[0].get_ylim() == (480, 0)
    # Given, it holds over the records' own.
    fig = draw(to_array(records), (160, 120))
    assert fig.axes[0].get_xlim() == (0, 160)


def test_confidence_is_shaded_when_the_records_carry_it(tmp_path):
    records = known_track()
    for p in records:
        p.head.confidence = 0.9 if p.head.valid else 0.0
        p.left_hand.confidence = 0.4
        p.right_hand.confidence = 0.0
    fig = draw(to_array(records), SIZE)
    assert len(fig.axes) == 4
    c_ax = fig.axes[3]
    assert c_ax.get_ylabel() == "confidence (0 .. 1)"
    rgb = picture(fig, tmp_path / "confidence.png")
    # Under the head's line: a light red; under the left hand's too, below 0.4 only.
    col, row = c_ax.transData.transform((0.4, 0.6))
    pixel = rgb[rgb.shape[0] - int(round(row)), int(round(col))]
    assert pixel[0] > pixel[1] + 0.1 and pixel.min() > 0.5, pixel
    assert len(draw(to_array(known_track()), SIZE).axes) == 3


def test_nothing_to_draw_is_an_error():
    with pytest.raises(ValueError, match="no records"):
        draw(to_array([]), SIZE)
