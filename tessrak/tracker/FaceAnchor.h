#pragma once
// Where a face detector last saw the person's face, in the tracked picture's
// pixels. Every size and place the tracker assumes about a person follows
// from it when it is known: a head is about the face's size, hands a share
// of it, within an arm's reach of it, and never on it.
#include "DivozAdor/qmReal"

struct FaceAnchor {
    // 1 while the face is known.
    int known = 0;
    // The centre and size of the detector's box.
    real u = 0, v = 0;
    real width = 0, height = 0;
    // Frames since the detector last confirmed it.
    int age = 0;
};
