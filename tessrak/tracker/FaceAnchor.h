#pragma once
// Where a face detector last saw the person's face, in the tracked picture's
// pixels. Every size and place the tracker assumes about a person follows
// from it when it is known: a head is about the face's size, hands a share
// of it, within an arm's reach of it, and never on it.
#include <cmath>

#include "DivozAdor/qmReal"

struct FaceAnchor {
    // 1 while the face is known.
    int known = 0;
    // The centre and size of the detector's box.
    real u = 0, v = 0;
    real width = 0, height = 0;
    // Frames since the detector last confirmed it.
    int age = 0;

    // Whether (u, v) lies within the box grown by `margin` of its size on
    // every side.
    int covers(real pu, real pv, real margin = 0) const {
        return std::fabs(pu - u) <= (0.5f + margin) * width &&
               std::fabs(pv - v) <= (0.5f + margin) * height;
    }
};

// Faces the detector saw that are not the person's: a portrait on the wall,
// somebody further back. No hand is ever on one of them.
struct OtherFaces {
    enum { most = 4 };
    int count = 0;
    // Each face's box; `age` counts the looks over the whole picture since
    // it was last seen.
    FaceAnchor faces[most];

    // Whether (u, v) lies on one of the faces' boxes.
    int cover(real u, real v) const {
        for (int k = 0; k < count; ++k)
            if (faces[k].covers(u, v)) return 1;
        return 0;
    }
};
