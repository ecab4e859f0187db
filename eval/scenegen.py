"""Seeded scenes of a person in front of real photographs, with per-frame truth.

A clip is drawn at the source size (a 640 x 480 camera) and encoded with
FFmpeg; its truth is in the tracked picture's pixels (the source decimated
by the server's zoom, 2 by default: u to the right, v downward, origin the
top-left pixel). Part order is the tracker's: 0 the head, 1 the left hand
(on the image's right while the person faces the camera), 2 the right hand.

Everything a clip shows follows from (seed, index): the same pair gives the
same frames and the same truth on every machine with the same packages.
"""

import json
import math
import os
import subprocess

import cv2
import numpy as np

SOURCE_W, SOURCE_H = 640, 480
ZOOM = 2
FPS = 30
# Stamped into every clip's meta.json: clips made otherwise are made again.
# 2: encoded on one thread, so that a seed and index give the same bytes
# (x264's threads do not).
CLIP_VERSION = 2

# Photographs of rooms and places from Debian packages, with the packages'
# licences (see eval/README.md). Several show skin-coloured things: wood,
# fruit, faces on a wall.
OPENCV_DATA = "/usr/share/doc/opencv-doc/examples/data"
GNOME_BACKGROUNDS = "/usr/share/backgrounds/gnome"
BACKGROUNDS = [
    (OPENCV_DATA, "home.jpg"),
    (OPENCV_DATA, "fruits.jpg"),
    (OPENCV_DATA, "building.jpg"),
    (OPENCV_DATA, "board.jpg"),
    (OPENCV_DATA, "stuff.jpg"),
    (OPENCV_DATA, "orange.jpg"),
    (OPENCV_DATA, "apple.jpg"),
    (OPENCV_DATA, "messi5.jpg"),
    (OPENCV_DATA, "aloeL.jpg"),
    (OPENCV_DATA, "leuvenA.jpg"),
    (OPENCV_DATA, "baboon.jpg"),
    (OPENCV_DATA, "smarties.png"),
    (GNOME_BACKGROUNDS, "wood-l.webp"),
    (GNOME_BACKGROUNDS, "wood-d.webp"),
]

# Skin from light to dark (sRGB), the ends of the range a tone is drawn from.
SKIN_TONES = np.array(
    [
        [236, 200, 176],
        [224, 172, 140],
        [198, 140, 104],
        [160, 104, 72],
        [120, 76, 52],
        [84, 52, 36],
    ],
    np.float32,
)

MOTIONS = [
    "wave",
    "cross",
    "touch",
    "face_pass",
    "leave_return",
    "still",
    "lean",
    "leave",
    "empty",
]

HEAD, LEFT, RIGHT = 0, 1, 2
# The index of the easy clip: a near person waving in even light before a
# plain wall, which every configuration should track.
EASY = 1000000
# Label image values: 1 + part for skin, OTHER for the person's clothes,
# hair, eyes and mouth.
OTHER = 9


def available_backgrounds():
    return [os.path.join(d, f) for d, f in BACKGROUNDS if os.path.exists(os.path.join(d, f))]


def _skin(rng, t):
    """A tone at t in [0, 1] along SKIN_TONES, with a little hue of its own."""
    x = t * (len(SKIN_TONES) - 1)
    i = min(int(x), len(SKIN_TONES) - 2)
    c = SKIN_TONES[i] * (1 - (x - i)) + SKIN_TONES[i + 1] * (x - i)
    c = c * rng.uniform(0.93, 1.07, 3).astype(np.float32)
    return np.clip(c, 20, 250)


class Params:
    """Everything random about one clip, drawn once from its seed."""

    def __init__(self, seed, index, frames, role=0):
        # role 1 is the second person of the clip, further back.
        rng = np.random.default_rng([seed, index, role])
        self.seed, self.index, self.frames = seed, index, frames
        self.motion = MOTIONS[index % len(MOTIONS)] if role == 0 else "still"
        backs = available_backgrounds()
        self.background = backs[rng.integers(len(backs))]
        # Head height in tracked pixels, 15 to 120, more often small.
        self.head = float(np.exp(rng.uniform(np.log(15), np.log(120))))
        tw, th = SOURCE_W // ZOOM, SOURCE_H // ZOOM
        self.cx = rng.uniform(0.25, 0.75) * tw
        self.cy = rng.uniform(0.22, 0.42) * th
        t = rng.uniform(0, 1)
        self.face_tone = _skin(rng, t)
        # Hands differ from the face: palms and backs lighter or darker, warmer.
        self.hand_tone = np.clip(
            self.face_tone * rng.uniform(0.85, 1.15) * np.array([1.04, 1.0, 0.96], np.float32),
            20,
            250,
        )
        self.hair = rng.choice([[16, 18, 20], [25, 40, 60], [50, 80, 110], [35, 30, 30]]).astype(
            np.float32
        )
        self.shirt = rng.uniform(30, 220, 3).astype(np.float32)
        # Light: level, colour temperature (a gain per channel), drift over
        # the clip, a sudden change at some frame, light falling off to one side.
        self.level = rng.uniform(0.55, 1.2)
        self.temp = rng.uniform(-0.18, 0.18)
        self.drift_level = rng.uniform(-0.25, 0.25)
        self.drift_temp = rng.uniform(-0.1, 0.1)
        self.jump_at = int(rng.integers(frames // 3, frames)) if rng.uniform() < 0.3 else -1
        self.jump = rng.uniform(0.65, 1.35)
        self.uneven = rng.uniform(0, 0.5)
        self.uneven_angle = rng.uniform(0, 2 * math.pi)
        self.noise = rng.uniform(0.5, 6)
        self.blur = rng.uniform(0, 1.2)
        self.bitrate = int(rng.choice([300, 500, 800, 1200, 2000]))
        # Background crop and a framed face on the wall (a skin-coloured thing
        # with a face in it), and a second person further back.
        self.crop = rng.uniform(0, 1, 3)
        self.wall_face = rng.uniform() < 0.3
        self.wall_face_at = (rng.uniform(0.05, 0.95), rng.uniform(0.1, 0.6))
        self.wall_face_tone = _skin(rng, rng.uniform(0, 1))
        self.second = rng.uniform() < 0.3
        self.second_tone = _skin(rng, rng.uniform(0, 1))
        self.phase = rng.uniform(0, 2 * math.pi)
        self.speed = rng.uniform(0.7, 1.4)
        self.hand_scale = rng.uniform(0.5, 0.65)
        self.rest = rng.uniform(1.5, 2.0)
        self.texture_seed = int(rng.integers(1 << 30))
        if index == EASY and role == 0:
            self.motion, self.background = "wave", os.path.join(GNOME_BACKGROUNDS, "adwaita-l.webp")
            self.head, self.cx, self.cy = 50.0, 0.5 * tw, 0.3 * th
            self.face_tone = _skin(rng, 0.4)
            self.hand_tone = self.face_tone
            self.shirt = np.array([150, 60, 40], np.float32)
            self.level, self.temp, self.drift_level, self.drift_temp = 1.0, 0.0, 0.0, 0.0
            self.jump_at, self.uneven, self.noise, self.blur, self.bitrate = -1, 0.0, 1.0, 0.0, 2000
            self.wall_face = self.second = False

    def describe(self):
        return {
            "seed": self.seed,
            "index": self.index,
            "frames": self.frames,
            "motion": self.motion,
            "background": os.path.basename(self.background),
            "head_px": round(self.head, 1),
            "face_tone": [round(float(x)) for x in self.face_tone],
            "hand_tone": [round(float(x)) for x in self.hand_tone],
            "level": round(self.level, 2),
            "temperature": round(self.temp, 2),
            "jump_at": self.jump_at,
            "noise": round(self.noise, 1),
            "blur": round(self.blur, 2),
            "bitrate_k": self.bitrate,
            "wall_face": self.wall_face,
            "second_person": self.second,
        }


def _smooth(t):
    t = min(max(t, 0.0), 1.0)
    return t * t * (3 - 2 * t)


class Pose:
    """Where the person is in one frame, in tracked pixels."""

    def __init__(self, head_x, head_y, head_h, left, right, front=LEFT, over_face=None):
        self.x, self.y, self.h = head_x, head_y, head_h
        self.hands = {LEFT: left, RIGHT: right}
        self.front = front
        self.over_face = over_face  # a hand drawn in front of the face


def pose_at(p, n):
    """The person's pose in frame n, or None when nobody is there."""
    t = n / FPS
    w = p.speed * 2 * math.pi * 0.45
    h = p.head
    x, y = p.cx + 0.02 * h * math.sin(0.7 * t + p.phase), p.cy
    tw = SOURCE_W // ZOOM
    # Hands at rest in front of the body; a near person holds them up so
    # they stay in the picture.
    th = SOURCE_H // ZOOM
    rest = min(p.rest * h, max(0.9 * h, th - y - 0.5 * h))
    lx, rx, hy = x + 1.25 * h, x - 1.25 * h, y + rest
    left, right = [lx, hy], [rx, hy]
    front, over = LEFT, None
    m = p.motion
    u = n / max(1, p.frames - 1)
    if m == "wave":
        left = [lx + 0.5 * h * math.sin(w * t + p.phase), hy - 0.9 * h + 0.3 * h * math.cos(w * t)]
        right = [rx + 0.3 * h * math.sin(0.5 * w * t), hy + 0.1 * h * math.sin(0.3 * w * t)]
    elif m in ("cross", "touch"):
        # Hands meet in front of the body; crossing carries them past.
        reach = 1.6 if m == "cross" else 1.0
        s = 0.5 - 0.5 * math.cos(0.6 * w * t + p.phase)
        left = [lx - reach * 1.25 * h * s, hy - 0.2 * h * s]
        right = [rx + reach * 1.25 * h * s, hy - 0.2 * h * s]
        front = LEFT if int((0.6 * w * t + p.phase) / (2 * math.pi)) % 2 == 0 else RIGHT
    elif m == "face_pass":
        s = 0.5 - 0.5 * math.cos(0.5 * w * t + p.phase)
        left = [lx - 1.7 * h * s, hy - rest * math.sin(math.pi * s)]
        over = LEFT
    elif m == "leave_return":
        # One hand goes out of the picture to its side and comes back.
        s = _smooth(3 * u - 0.5) - _smooth(3 * u - 1.6)
        edge = tw + 1.0 * h - lx
        left = [lx + s * edge, hy - 0.3 * h * s]
    elif m == "still":
        left = [lx + 0.05 * h * math.sin(t), hy]
        right = [rx, hy + 0.05 * h * math.sin(1.3 * t)]
    elif m == "lean":
        k = 1 + 0.35 * math.sin(0.4 * w * t + p.phase)
        h = h * k
        left = [x + (lx - x) * k, y + (hy - y) * k]
        right = [x + (rx - x) * k, y + (hy - y) * k]
    elif m == "leave":
        # Walks out of the picture sideways half way through: an empty room.
        s = _smooth(2.2 * u - 0.9)
        dx = s * (tw + 3 * h) * (1 if p.cx > tw / 2 else -1)
        if abs(dx) >= tw + 2.9 * h:
            return None
        x += dx
        left[0] += dx
        right[0] += dx
    elif m == "empty":
        return None
    return Pose(x, y, h, left, right, front, over)


def _ellipse(canvas, labels, label, cx, cy, ax, ay, colour, angle=0.0):
    c = (int(round(cx * 16)), int(round(cy * 16)))
    a = (max(1, int(round(ax * 16))), max(1, int(round(ay * 16))))
    cv2.ellipse(canvas, c, a, angle, 0, 360, colour, -1, cv2.LINE_8, 4)
    if labels is not None:
        cv2.ellipse(labels, c, a, angle, 0, 360, int(label), -1, cv2.LINE_8, 4)


def draw_face(canvas, labels, cx, cy, h, tone, hair, texture, label=1 + HEAD, with_labels=True):
    """A face of height h (source pixels) centred at (cx, cy): hair, shading,
    eyes, brows, nose and mouth, which a face detector takes for a face."""
    w = 0.74 * h
    lab = labels if with_labels else None
    # Hair behind and around the head.
    _ellipse(
        canvas, lab, OTHER, cx, cy - 0.1 * h, 0.56 * w, 0.56 * h, tuple(float(x) for x in hair)
    )
    # Skin: the face and a short neck.
    x0, y0 = int(max(cx - w, 0)), int(max(cy - h, 0))
    x1, y1 = int(min(cx + w, canvas.shape[1])), int(min(cy + h, canvas.shape[0]))
    if x1 <= x0 or y1 <= y0:
        return
    m = np.zeros((y1 - y0, x1 - x0), np.uint8)
    _ellipse(m, None, 0, cx - x0, cy - y0, 0.5 * w, 0.5 * h, 1)
    _ellipse(m, None, 0, cx - x0, cy + 0.5 * h - y0, 0.2 * w, 0.15 * h, 1)
    sub = canvas[y0:y1, x0:x1]
    _shade_local(sub, m.astype(bool), cx - x0, cy - y0, 0.5 * w, 0.5 * h, tone, texture, x0, y0)
    if lab is not None:
        lab[y0:y1, x0:x1][m.astype(bool)] = label
    # Hair over the forehead.
    dark = tuple(float(x) for x in hair)
    _ellipse(canvas, lab, OTHER, cx, cy - 0.47 * h, 0.45 * w, 0.1 * h, dark)
    # The brow ridge shades the eyes and the nose's bridge catches the
    # light: the dark-light-dark band that face detectors look for.
    for side in (-1, 1):
        ex, ey = cx + side * 0.2 * w, cy - 0.08 * h
        _ellipse(canvas, None, 0, ex, ey, 0.17 * w, 0.085 * h, tuple(float(x) for x in tone * 0.45))
    # Sheen on the bridge and the cheekbones: an added brightness, which on
    # dark skin carries most of the face's relief.
    sheen = tuple(float(x) for x in np.minimum(tone * 1.08 + 20, 255))
    _ellipse(canvas, None, 0, cx, cy - 0.03 * h, 0.05 * w, 0.13 * h, sheen)
    _ellipse(canvas, None, 0, cx, cy - 0.3 * h, 0.22 * w, 0.06 * h, sheen)
    for side in (-1, 1):
        _ellipse(canvas, None, 0, cx + side * 0.22 * w, cy + 0.07 * h, 0.11 * w, 0.05 * h, sheen)
    for side in (-1, 1):
        ex, ey = cx + side * 0.2 * w, cy - 0.08 * h
        _ellipse(canvas, lab, OTHER, ex, ey, 0.11 * w, 0.045 * h, (190.0, 195.0, 200.0))
        _ellipse(canvas, lab, OTHER, ex, ey, 0.06 * w, 0.045 * h, (30.0, 25.0, 20.0))
        _ellipse(canvas, lab, OTHER, ex, ey - 0.085 * h, 0.15 * w, 0.028 * h, dark, -side * 8)
    # Nose: a shadow down one side and the nostrils.
    _ellipse(
        canvas,
        None,
        0,
        cx + 0.05 * w,
        cy + 0.06 * h,
        0.03 * w,
        0.1 * h,
        tuple(float(x) for x in tone * 0.8),
    )
    _ellipse(
        canvas, None, 0, cx, cy + 0.15 * h, 0.1 * w, 0.03 * h, tuple(float(x) for x in tone * 0.55)
    )
    # Mouth.
    _ellipse(
        canvas,
        lab,
        OTHER,
        cx,
        cy + 0.28 * h,
        0.19 * w,
        0.035 * h,
        tuple(float(x) for x in tone * np.array([0.38, 0.38, 0.62])),
    )


def _shade_local(sub, mask, cx, cy, rx, ry, tone, texture, ox, oy):
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return
    dx, dy = (xs - cx) / max(rx, 1), (ys - cy) / max(ry, 1)
    r2 = np.clip(dx * dx + dy * dy, 0, 1.5)
    lit = 1.0 - 0.3 * r2 - 0.08 * dx
    tex = texture[(ys + oy) % texture.shape[0], (xs + ox) % texture.shape[1]]
    sub[ys, xs] = np.clip(tone[None, :] * (lit * tex)[:, None], 0, 255)


def _texture(seed):
    """Skin texture: a gain near 1 that varies over a few pixels and finer."""
    rng = np.random.default_rng(seed)
    coarse = cv2.resize(
        rng.normal(1, 0.05, (32, 32)).astype(np.float32), (256, 256), interpolation=cv2.INTER_CUBIC
    )
    fine = rng.normal(0, 0.025, (256, 256)).astype(np.float32)
    return coarse + fine


def load_background(p):
    img = cv2.imread(p.background, cv2.IMREAD_COLOR)
    if img is None:
        raise RuntimeError("cannot read " + p.background)
    img = img.astype(np.float32)
    # A crop of random scale and place, filling the whole picture.
    ih, iw = img.shape[:2]
    scale = max(SOURCE_W / iw, SOURCE_H / ih) * (1 + 0.6 * p.crop[0])
    img = cv2.resize(
        img, (int(math.ceil(iw * scale)), int(math.ceil(ih * scale))), interpolation=cv2.INTER_AREA
    )
    ih, iw = img.shape[:2]
    x0 = int(p.crop[1] * (iw - SOURCE_W))
    y0 = int(p.crop[2] * (ih - SOURCE_H))
    img = np.ascontiguousarray(img[y0 : y0 + SOURCE_H, x0 : x0 + SOURCE_W])
    if p.wall_face:
        # A framed portrait on the wall: a face that is not the person.
        fx, fy = p.wall_face_at[0] * SOURCE_W, p.wall_face_at[1] * SOURCE_H
        fh = 50
        cv2.rectangle(
            img, (int(fx - 32), int(fy - 40)), (int(fx + 32), int(fy + 40)), (40.0, 60.0, 90.0), -1
        )
        cv2.rectangle(
            img,
            (int(fx - 27), int(fy - 35)),
            (int(fx + 27), int(fy + 35)),
            (150.0, 160.0, 170.0),
            -1,
        )
        draw_face(
            img,
            None,
            fx,
            fy,
            fh,
            p.wall_face_tone[::-1],
            np.array([30, 30, 30], np.float32),
            _texture(1),
            with_labels=False,
        )
    return img


def _hand(canvas, labels, label, x, y, s, tone, texture):
    """A hand of size s (source pixels) at (x, y): palm and fingers."""
    x0, y0 = int(max(x - s, 0)), int(max(y - s, 0))
    x1, y1 = int(min(x + s, canvas.shape[1])), int(min(y + s, canvas.shape[0]))
    if x1 <= x0 or y1 <= y0:
        return
    m = np.zeros((y1 - y0, x1 - x0), np.uint8)
    _ellipse(m, None, 0, x - x0, y - y0 + 0.08 * s, 0.36 * s, 0.42 * s, 1)
    _ellipse(m, None, 0, x - x0, y - y0 - 0.28 * s, 0.32 * s, 0.3 * s, 1)
    _ellipse(m, None, 0, x - x0 - 0.38 * s, y - y0 + 0.0 * s, 0.1 * s, 0.22 * s, 1, 30)
    mask = m.astype(bool)
    _shade_local(
        canvas[y0:y1, x0:x1], mask, x - x0, y - y0, 0.4 * s, 0.5 * s, tone, texture, x0, y0
    )
    labels[y0:y1, x0:x1][mask] = label


def render_person(canvas, labels, p, pose, tex_face, tex_hand, scale=ZOOM, tones=None):
    """The person in pose, in source pixels: clothes, head, hands in their order."""
    face_tone = p.face_tone[::-1] if tones is None else tones[0]
    hand_tone = p.hand_tone[::-1] if tones is None else tones[1]
    shirt = tuple(float(c) for c in p.shirt)
    x, y, h = pose.x * scale, pose.y * scale, pose.h * scale
    # Torso and sleeves.
    tw, tt = 1.05 * h, y + 0.55 * h
    cv2.rectangle(
        canvas, (int(x - tw), int(tt + 0.25 * h)), (int(x + tw), int(SOURCE_H + 10)), shirt, -1
    )
    _ellipse(canvas, labels, OTHER, x, tt + 0.35 * h, tw, 0.3 * h, shirt)
    labels[int(max(tt + 0.25 * h, 0)) : SOURCE_H, int(max(x - tw, 0)) : int(max(x + tw, 0))] = OTHER
    sleeve = max(2, int(0.32 * h))
    for part in (LEFT, RIGHT):
        hx, hy = pose.hands[part][0] * scale, pose.hands[part][1] * scale
        sx = x + (0.85 if part == LEFT else -0.85) * h
        cv2.line(canvas, (int(sx), int(tt + 0.4 * h)), (int(hx), int(hy + 0.3 * h)), shirt, sleeve)
        cv2.line(labels, (int(sx), int(tt + 0.4 * h)), (int(hx), int(hy + 0.3 * h)), OTHER, sleeve)
    order = [RIGHT, LEFT] if pose.front == LEFT else [LEFT, RIGHT]
    over = pose.over_face
    hs = p.hand_scale * h * 1.6
    for part in order:
        if part != over:
            hx, hy = pose.hands[part][0] * scale, pose.hands[part][1] * scale
            _hand(canvas, labels, 1 + part, hx, hy, hs, hand_tone, tex_hand)
    draw_face(canvas, labels, x, y, h, face_tone, p.hair, tex_face)
    if over is not None:
        hx, hy = pose.hands[over][0] * scale, pose.hands[over][1] * scale
        _hand(canvas, labels, 1 + over, hx, hy, hs, hand_tone, tex_hand)


def light_at(p, n):
    """Gain per channel (B, G, R) in frame n."""
    u = n / max(1, p.frames - 1)
    level = p.level * (1 + p.drift_level * u)
    if p.jump_at >= 0 and n >= p.jump_at:
        level *= p.jump
    temp = p.temp + p.drift_temp * u
    return level * np.array([1 - temp, 1.0, 1 + temp], np.float32)


def _uneven(p):
    ys, xs = np.mgrid[0:SOURCE_H, 0:SOURCE_W].astype(np.float32)
    d = (
        (xs - SOURCE_W / 2) * math.cos(p.uneven_angle)
        + (ys - SOURCE_H / 2) * math.sin(p.uneven_angle)
    ) / SOURCE_W
    return (1 + p.uneven * d)[:, :, None]


def truth_of(labels, present):
    """Per part in tracked pixels: visible skin pixels, their centre and
    covariance; contact between parts."""
    small = labels[::ZOOM, ::ZOOM]
    out = {"nobody": not present, "parts": [], "contact": False}
    for part in (HEAD, LEFT, RIGHT):
        ys, xs = np.nonzero(small == 1 + part)
        n = len(xs)
        if n < 3:
            out["parts"].append({"pixels": int(n)})
            continue
        u, v = float(xs.mean()), float(ys.mean())
        du, dv = xs - u, ys - v
        out["parts"].append(
            {
                "pixels": int(n),
                "u": round(u, 2),
                "v": round(v, 2),
                "suu": round(float((du * du).mean()), 2),
                "svv": round(float((dv * dv).mean()), 2),
                "suv": round(float((du * dv).mean()), 2),
            }
        )
    # Contact: two parts' pixels side by side.
    pairs = set()
    for a, b in ((small[:, 1:], small[:, :-1]), (small[1:, :], small[:-1, :])):
        diff = (a != b) & (a >= 1) & (a <= 3) & (b >= 1) & (b <= 3)
        for x, y in zip(a[diff], b[diff]):
            pairs.add((int(min(x, y)), int(max(x, y))))
            if len(pairs) == 3:
                break
    out["contact"] = bool(pairs)
    return out


def mark_visible(t, full_pixels):
    """A part is visible when at least half of it shows, and enough to track
    (six tracked pixels); a part showing less is neither asked nor counted."""
    for part, rec in enumerate(t["parts"]):
        full = full_pixels[part]
        rec["visible"] = bool(full > 0 and rec["pixels"] >= max(6, 0.5 * full))
    lh, rh = t["parts"][LEFT], t["parts"][RIGHT]
    t["crossing"] = bool(lh["visible"] and rh["visible"] and lh["u"] < rh["u"])


class Clip:
    def __init__(self, seed, index, frames=150):
        self.p = Params(seed, index, frames)

    def frames(self):
        """Yields (BGR uint8 source frame, truth dict) for every frame."""
        p = self.p
        back = load_background(p)
        tex_face = _texture(p.texture_seed)
        tex_hand = _texture(p.texture_seed + 1)
        uneven = _uneven(p)
        rng = np.random.default_rng([p.seed, p.index, 7])
        second = None
        if p.second:
            second = Params(p.seed, p.index, p.frames, role=1)
            second.head = p.head * 0.45
            second.face_tone = p.second_tone
            second.hand_tone = p.second_tone
            second.cx = p.cx + (0.35 if p.cx < SOURCE_W / ZOOM / 2 else -0.35) * SOURCE_W / ZOOM
            second.cy = p.cy + 0.05 * SOURCE_H / ZOOM
        scratch_labels = np.zeros((SOURCE_H, SOURCE_W), np.uint8)
        for n in range(p.frames):
            canvas = back.copy()
            labels = np.zeros((SOURCE_H, SOURCE_W), np.uint8)
            if second is not None:
                sp = pose_at(second, n)
                scratch_labels[:] = 0
                render_person(
                    canvas,
                    scratch_labels,
                    second,
                    sp,
                    tex_face,
                    tex_hand,
                    tones=(second.face_tone[::-1], second.hand_tone[::-1]),
                )
            pose = pose_at(p, n)
            full = [0, 0, 0]
            if pose is not None:
                render_person(canvas, labels, p, pose, tex_face, tex_hand)
                full = _full_pixels(p, pose)
            truth = truth_of(labels, pose is not None)
            truth["frame"] = n
            mark_visible(truth, full)
            if pose is not None:
                truth["head_height"] = round(pose.h, 1)
            img = canvas * uneven * light_at(p, n)[None, None, :]
            if p.blur > 0.3:
                img = cv2.GaussianBlur(img, (0, 0), p.blur)
            img += rng.normal(0, p.noise, img.shape).astype(np.float32)
            yield np.clip(img, 0, 255).astype(np.uint8), truth


_REFERENCE = 200.0


def _reference_areas():
    """Pixels of a face and of a hand drawn alone at a head height of
    _REFERENCE source pixels; areas scale with the square of the size."""
    size = int(3 * _REFERENCE)
    canvas = np.zeros((size, size, 3), np.float32)
    tex = np.ones((8, 8), np.float32)
    tone = np.array([100, 100, 100], np.float32)
    labels = np.zeros((size, size), np.uint8)
    draw_face(canvas, labels, size / 2, size / 2, _REFERENCE, tone, tone, tex)
    face = int((labels == 1 + HEAD).sum())
    labels[:] = 0
    _hand(canvas, labels, 1 + LEFT, size / 2, size / 2, _REFERENCE, tone, tex)
    return face, int((labels == 1 + LEFT).sum())


_AREAS = None


def _full_pixels(p, pose):
    """Each part's pixels in the tracked picture when nothing covers or cuts it."""
    global _AREAS
    if _AREAS is None:
        _AREAS = _reference_areas()
    k = (pose.h / _REFERENCE) ** 2  # source (2h)^2 / zoom^2
    hand = _AREAS[1] * (p.hand_scale * 1.6 * pose.h / _REFERENCE) ** 2
    return [_AREAS[0] * k, hand, hand]


def face_box(truth):
    """A box on the bare skin of the face in tracked pixels (x, y, w, h), as
    a user would drag it for tltrain: between eyes and mouth, cheek to cheek.
    A small face gets at least 7 x 7 pixels, eyes included, since tltrain
    wants 20 skin pixels and drops the eyes itself."""
    head = truth["parts"][HEAD]
    if not head.get("visible"):
        return None
    hh = truth["head_height"]
    w = max(7, int(round(0.4 * 0.74 * hh)))
    h = max(7, int(round(0.3 * hh)))
    x = int(round(head["u"] - w / 2))
    y = int(round(head["v"] - 0.05 * hh - h / 2))
    return [x, y, w, h]


def write_clip(seed, index, folder, frames=150):
    """Renders clip (seed, index) into folder: clip.mp4, truth.jsonl and
    meta.json. Returns the meta dictionary."""
    os.makedirs(folder, exist_ok=True)
    clip = Clip(seed, index, frames)
    video = os.path.join(folder, "clip.mp4")
    tmp = video + ".part.mp4"
    enc = subprocess.Popen(
        [
            "ffmpeg",
            "-v",
            "error",
            "-y",
            "-f",
            "rawvideo",
            "-pix_fmt",
            "bgr24",
            "-s",
            "%dx%d" % (SOURCE_W, SOURCE_H),
            "-r",
            str(FPS),
            "-i",
            "-",
            "-c:v",
            "libx264",
            "-threads",
            "1",
            "-preset",
            "veryfast",
            "-b:v",
            "%dk" % clip.p.bitrate,
            "-maxrate",
            "%dk" % (2 * clip.p.bitrate),
            "-bufsize",
            "%dk" % (2 * clip.p.bitrate),
            "-pix_fmt",
            "yuv420p",
            tmp,
        ],
        stdin=subprocess.PIPE,
    )
    meta = clip.p.describe()
    meta["face_box"] = None
    meta["face_box_frame"] = None
    with open(os.path.join(folder, "truth.jsonl"), "w") as out:
        for img, truth in clip.frames():
            enc.stdin.write(img.tobytes())
            if meta["face_box"] is None:
                box = face_box(truth)
                if box is not None:
                    meta["face_box"], meta["face_box_frame"] = box, truth["frame"]
            out.write(json.dumps(truth) + "\n")
    enc.stdin.close()
    if enc.wait() != 0:
        raise RuntimeError("ffmpeg failed on clip %d" % index)
    os.replace(tmp, video)
    meta["tracked_size"] = [SOURCE_W // ZOOM, SOURCE_H // ZOOM]
    meta["clip_version"] = CLIP_VERSION
    with open(os.path.join(folder, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    return meta
