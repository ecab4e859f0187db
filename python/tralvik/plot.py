"""Drawing a results log: the parts' tracks over the frame, and u, v against time.

Picture coordinates go back to image pixels as the tracker made them:
x = u * width + width // 2, y = v * width + height // 2 (y downward). A part
is drawn only on frames where it is valid and a person exists; elsewhere
its lines break.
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
    size: Tuple[int, int] = DEFAULT_SIZE,
    truth: Optional[np.ndarray] = None,
    title: str = "",
) -> Figure:
    """A figure of the records (a RECORD_DTYPE array), truth dashed over it."""
    width, height = size
    fig = Figure(figsize=(12, 5.5), dpi=100, layout="constrained")
    FigureCanvasAgg(fig)
    grid = fig.add_gridspec(2, 2, width_ratios=(1.1, 1.4))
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
            frame_ax.plot(x, y, color=colour, label=label + suffix, **style)
            u_ax.plot(t, x, color=colour, **style)
            v_ax.plot(t, y, color=colour, **style)

    u_ax.set_ylabel("x (pixels)")
    v_ax.set_ylabel("y (pixels)")
    v_ax.set_xlabel("time (s)")
    v_ax.invert_yaxis()
    u_ax.grid(True, lw=0.3)
    v_ax.grid(True, lw=0.3)
    # Below the frame, so that no track hides under it.
    frame_ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.12), ncol=3, fontsize="small")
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
