"""Real footage from Debian packages, with the truth that needs no drawing:
nobody near the camera, or a face in view.

Videos play as they are; photographs become still clips with camera noise
that changes every frame (FFmpeg's noise filter), so the tracker sees a
camera looking at a room that nobody is in.
"""

import os
import subprocess

from scenegen import CLIP_VERSION, GNOME_BACKGROUNDS, OPENCV_DATA, SOURCE_H, SOURCE_W

# (name, file, kind, frames): kind "nobody" has nobody near the camera in
# any frame; "face" has a close-up face in view.
VIDEOS = [
    ("street", os.path.join(OPENCV_DATA, "vtest.avi"), "nobody", 300),
    ("tree", os.path.join(OPENCV_DATA, "tree.avi"), "nobody", 300),
    ("closeup", os.path.join(OPENCV_DATA, "Megamind.avi"), "face", 270),
]
STILLS = [
    ("home", os.path.join(OPENCV_DATA, "home.jpg")),
    ("fruits", os.path.join(OPENCV_DATA, "fruits.jpg")),
    ("building", os.path.join(OPENCV_DATA, "building.jpg")),
    ("board", os.path.join(OPENCV_DATA, "board.jpg")),
    ("wood", os.path.join(GNOME_BACKGROUNDS, "wood-l.webp")),
]
STILL_FRAMES = 60


def real_clips(cache, names=None):
    """The real clips as (name, path, kind, frames), made where needed;
    missing packages leave their clips out. names picks some by name."""
    out = []
    for name, path, kind, frames in VIDEOS:
        if os.path.exists(path) and (names is None or name in names):
            out.append((name, path, kind, frames))
    folder = os.path.join(cache, "real")
    os.makedirs(folder, exist_ok=True)
    for name, photo in STILLS:
        if not os.path.exists(photo) or (names is not None and name not in names):
            continue
        # Named by how clips are made, so that older ones are made again.
        clip = os.path.join(folder, "%s-%d.mp4" % (name, CLIP_VERSION))
        if not os.path.exists(clip):
            tmp = clip + ".part.mp4"
            subprocess.run(
                [
                    "ffmpeg",
                    "-v",
                    "error",
                    "-y",
                    "-loop",
                    "1",
                    "-i",
                    photo,
                    "-frames:v",
                    str(STILL_FRAMES),
                    "-r",
                    "30",
                    "-vf",
                    "scale=%d:%d,noise=alls=6:allf=t" % (SOURCE_W, SOURCE_H),
                    "-c:v",
                    "libx264",
                    "-threads",
                    "1",
                    "-preset",
                    "veryfast",
                    "-b:v",
                    "800k",
                    "-pix_fmt",
                    "yuv420p",
                    tmp,
                ],
                check=True,
            )
            os.replace(tmp, clip)
        out.append((name, clip, "nobody", STILL_FRAMES))
    return out
