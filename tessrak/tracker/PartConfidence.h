#pragma once
// How much a tracked part deserves to be believed, in [0, 1], from what the
// tracker already knows about it after a frame: how solidly its pixels fill
// its ellipse (a part spread over scattered background fills little), its
// size against its recent size and against the least size that means
// anything, how well its shape fits a head or hand (round, not a line), and
// how many of its pixels another part contested. With a detected face, also
// whether the part is what it claims: a head on the face, a hand no bigger
// than a couple of faces. Each piece is a score in [0, 1]; the confidence is
// their product, so any one weak piece of evidence is enough to doubt a part.
#include "DivozAdor/qmReal"
#include "tessrak/tracker/FaceAnchor.h"

class PartConfidence {
  public:
    // The evidence of one part in one frame.
    struct Evidence {
        int pixels = 0;  // sampled pixels of the part
        real suu = 0, svv = 0, suv = 0;
        int contested = 0;   // pixels refused as contested with another part
        int step = 2;        // sampling step of the grower
        int minPixels = 20;  // a region of this many pixels is barely a part
        real crashRatio = 0.1f;
        // Which part (0 head, 1 and 2 hands), its centre, and the face it is
        // judged against (known = 0: none).
        int part = 0;
        real u = 0, v = 0;
        FaceAnchor face;
    };

    // Forgets every part's recent size.
    void reset();
    void reset(int part) { recentSize[part] = 0; }
    // Part `part`'s confidence in this frame; its recent size then moves
    // towards its size now.
    real update(int part, const Evidence& e);
    // The confidence of evidence `e` against a recent size (0: unknown).
    static real of(const Evidence& e, real recent);

    // Recent size in pixels, an exponential average over about 1 / rate
    // frames; 0 while unknown.
    real recentSize[3] = {0, 0, 0};
    static real rate;
    // A face confirmed within this many frames says where the head is.
    static int freshFrames;
};
