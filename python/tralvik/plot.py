"""Drawing a results log: the parts' tracks over the frame, and x, y against time.

Picture coordinates go back to image pixels as the tracker made them:
x = u * width + width // 2, y = v * width + height // 2 (y downward), with
the frame size the records carry, or the one given. A part is drawn only on
frames where it is valid and a person exists; elsewhere its lines break, as
they do over frames missing from the log and over a jump (a part taken up
again somewhere else). Where the records carry confidence, a third panel
shades each part's confidence over time.
"""

from typing import Optional, Tuple

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.patches import Rectangle

from .recordfile import times

DEFAULT_SIZE = (320, 240)
"""The tracker's frame size for the demo scene and a camera at 640 x 480."""

PARTS = (("head", "head", "tab:red"), ("leftHand", "left hand", "tab:green"),
         ("rightHand", "right hand", "tab:blue"))

JUMP = 0.25
"""A move of more than this share of the frame width from one frame to the
next is a jump, not motion: the line breaks there."""


def frame_size(array: np.ndarray, size: Optional[Tuple[int, int]] = None) -> Tuple[int, int]:
    """The size given, else the one the records carry, else DEFAULT_SIZE."""
    if size is not None:
        return size
    if "width" in array.dtype.names and len(array) and array["width"][0] > 0:
        return int(array["width"][0]), int(array["height"][0])
    return DEFAULT_SIZE


def _broken(array: np.ndarray, x: np.ndarray, y: np.ndarray, width: int):
    """x, y with a NaN row inserted before each frame that does not follow
    the last one or that lies a jump away from it, and the times to match."""
    t = times(array)
    frames = array["frameNumber"]
    step = np.hypot(np.diff(x), np.diff(y))
    cut = (np.diff(frames) != 1) | (step > JUMP * width)
    at = np.flatnonzero(cut) + 1
    return (np.insert(t, at, np.nan), np.insert(x, at, np.nan), np.insert(y, at, np.nan))


def image_coordinates(array: np.ndarray, part: str, size: Tuple[int, int]):
    """Pixel columns x, y of one part; NaN where it has no position."""
    width, height = size
    p = array[part]
    shown = p["valid"] & array["personExists"]
    x = np.where(shown, p["u"].astype(np.float64) * width + width // 2, np.nan)
    y = np.where(shown, p["v"].astype(np.float64) * width + height // 2, np.nan)
    return x, y


def draw(
    array: np.ndarray,
    size: Optional[Tuple[int, int]] = None,
    truth: Optional[np.ndarray] = None,
    title: str = "",
) -> Figure:
    """A figure of the records (an array of read_array), truth dashed over it.

    Raises ValueError when there is no record to draw."""
    if len(array) == 0:
        raise ValueError("no records to draw")
    width, height = size = frame_size(array, size)
    confident = "confidence" in array["head"].dtype.names
    fig = Figure(figsize=(12, 7 if confident else 5.5), dpi=100, layout="constrained")
    FigureCanvasAgg(fig)
    rows = 3 if confident else 2
    grid = fig.add_gridspec(rows, 2, width_ratios=(1.1, 1.4))
    frame_ax = fig.add_subplot(grid[:, 0])
    u_ax = fig.add_subplot(grid[0, 1])
    v_ax = fig.add_subplot(grid[1, 1], sharex=u_ax)

    frame_ax.add_patch(Rectangle((0, 0), width, height, fill=False, color="0.6", lw=0.8))
    frame_ax.set_xlim(0, width)
    frame_ax.set_ylim(height, 0)
    frame_ax.set_aspect("equal")
    frame_ax.set_xlabel("x (pixels)")
    frame_ax.set_ylabel("y (pixels)")
    frame_ax.set_title(title or "tracks over the frame")

    # Dots on the tracked positions, so that a part that stands still or is
    # seen on one frame alone still shows.
    styles = ((truth, dict(ls="--", lw=1.0)), (array, dict(lw=1.5, marker="o", ms=1.5)))
    for data, style in styles:
        if data is None or len(data) == 0:
            continue
        t = times(data)
        suffix = " (truth)" if data is truth else ""
        for part, label, colour in PARTS:
            x, y = image_coordinates(data, part, size)
            t, x, y = _broken(data, x, y, width)
            frame_ax.plot(x, y, color=colour, label=label + suffix, **style)
            u_ax.plot(t, x, color=colour, **style)
            v_ax.plot(t, y, color=colour, **style)

    u_ax.set_ylabel("x (pixels)")
    v_ax.set_ylabel("y (pixels)")
    u_ax.grid(True, lw=0.3)
    v_ax.grid(True, lw=0.3)
    v_ax.invert_yaxis()
    last_ax = v_ax
    if confident:
        c_ax = fig.add_subplot(grid[2, 1], sharex=u_ax)
        t = times(array)
        for part, label, colour in PARTS:
            c = np.nan_to_num(array[part]["confidence"].astype(np.float64))
            c_ax.fill_between(t, 0, c, color=colour, alpha=0.25, lw=0, step="mid")
            c_ax.plot(t, c, color=colour, lw=0.8, drawstyle="steps-mid")
        c_ax.set_ylim(0, 1.05)
        c_ax.set_ylabel("confidence (0 .. 1)")
        c_ax.grid(True, lw=0.3)
        last_ax = c_ax
    last_ax.set_xlabel("time (s)")
    # One legend for every panel, under the figure, so that no track hides
    # under it.
    fig.get_layout_engine().set(rect=(0, 0.05, 1, 0.95))
    fig.legend(*frame_ax.get_legend_handles_labels(), loc="lower center",
               ncol=6 if truth is not None else 3, fontsize="small")
    return fig


def parse_size(text: str) -> Tuple[int, int]:
    """"WxH" as two positive integers."""
    try:
        w, h = (int(n) for n in text.lower().split("x"))
    except ValueError:
        raise ValueError(f"size must be WIDTHxHEIGHT, e.g. 320x240, not {text!r}") from None
    if w <= 0 or h <= 0:
        raise ValueError(f"size must be positive, not {text!r}")
    return w, h
