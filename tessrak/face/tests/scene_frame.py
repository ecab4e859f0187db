"""Writes one tracked-size frame (320 x 240 raw RGB) of the evaluation set's
easy clip, its head drawn at a given height, and prints the head's truth.

scene_frame.py OUT.rgb HEAD_HEIGHT [FRAME]
A height of 0 leaves the person out: the background alone."""

import os
import sys

import cv2

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "eval"))
import scenegen  # noqa: E402

out, head = sys.argv[1], float(sys.argv[2])
frame = int(sys.argv[3]) if len(sys.argv) > 3 else 0
clip = scenegen.Clip(1, scenegen.EASY, frame + 1)
if head > 0:
    clip.p.head = head
else:
    clip.p.motion = "empty"
for n, (img, truth) in enumerate(clip.frames()):
    if n == frame:
        break
small = cv2.resize(img, (scenegen.SOURCE_W // scenegen.ZOOM, scenegen.SOURCE_H // scenegen.ZOOM),
                   interpolation=cv2.INTER_AREA)
with open(out, "wb") as f:
    f.write(cv2.cvtColor(small, cv2.COLOR_BGR2RGB).tobytes())
h = truth["parts"][0]
print("%.2f %.2f %.2f" % (h["u"], h["v"], truth.get("head_height", 0)) if head > 0 else "none")
