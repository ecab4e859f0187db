#pragma once
// One face a detector found, in the tracked picture's pixels.

// Which cascade found a face. A profile face seen from its other side is
// found in the mirrored picture and reported as `profile` too.
enum class FaceCascade { frontal, profile };

struct FaceBox {
    // The top-left corner and size of the box.
    int x = 0, y = 0, w = 0, h = 0;
    FaceCascade cascade = FaceCascade::frontal;
    // Overlapping hits the cascade merged into this box: more is surer.
    int neighbours = 0;
};
