#pragma once
// The search for parts that are not being tracked: every flesh region the
// tracked parts left untouched is grown and kept with its pixel count and
// spatial moments, so that a lost head or hand can be taken up again from
// the region that plausibly is that part, and so that an initialisation can
// tell whether anything in view forms a head at all.
//
// Regions are grown with the blob tracker's class-wide state images: cells
// already visited since the last clearing (the tracked parts' cells) are
// never taken, so every region found lies away from the tracked parts. The
// region store is sized once; collecting, scoring and releasing allocate
// nothing.
#include "DivozAdor/qmReal"
#include "LinkedList/llSingleP.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/FaceAnchor.h"
#include "tessrak/tracker/Pixel.h"

class qmGaussianInvRef;
class vliYUVImageRef;

// One flesh region: its pixels (from the class-wide pool) and their moments.
struct PartRegion {
    llSingleP<Pixel> pixels;
    int count = 0;
    real u = 0, v = 0;
    real suu = 0, svv = 0, suv = 0;
    // 1 once a part took it.
    int taken = 0;
};

// What a region is measured against: the frame, the head (when known) and,
// per part, where it was last seen, how many frames ago, and its recent size
// in pixels (0 when unknown).
struct PartPlace {
    int width = 0, height = 0;
    // Sampling step of the grower: a part holds one pixel in step x step.
    int step = 2;
    int minPixels = 20;
    int headKnown = 0;
    real headU = 0, headV = 0, headSdU = 0, headSdV = 0;
    int seen[3] = {0, 0, 0};
    real lastU[3] = {0, 0, 0}, lastV[3] = {0, 0, 0};
    int lostFrames[3] = {0, 0, 0};
    real size[3] = {0, 0, 0};
    // The detected face, when one is known, and the faces that are not
    // the person's.
    FaceAnchor face;
    OtherFaces others;
};

class PartSearch {
  public:
    enum { maxRegions = 32 };

    // Without a face: the least height in pixels of a head (a person about
    // 3 m from the camera), and the most as a share of the picture's height
    // (about half a metre away); anything bigger is a wall.
    static real headMinHeight;
    static real headMaxShare;
    // Least axis ratio (minor / major standard deviation) of a head and of a
    // hand.
    static real headMinRoundness;
    static real handMinRoundness;
    // Least share of its ellipse that a region fills, and that a head
    // without a detected face fills (a face is solid skin; scattered
    // flesh of a street or a bowl of fruit is not).
    static real minFill;
    static real headMinFill;
    // With a detected face, in units of the face box (its sampled pixels,
    // its height): the least and most a head covers, the least and most a
    // hand covers, and how far from the face's centre a hand reaches (an
    // arm is three to four head heights).
    static real headMinFace, headMaxFace;
    static real handMinFace, handMaxFace;
    static real armReach;
    // How far beyond the face box the head's skin reaches, as a share of the
    // box on every side (the box is a little smaller than the head).
    static real faceMargin;

    PartSearch() = default;
    ~PartSearch() { release(); }
    PartSearch(const PartSearch&) = delete;
    PartSearch& operator=(const PartSearch&) = delete;

    // Grows a region from every seed whose cells are unvisited and keeps
    // those with more than minPixels pixels (at most maxRegions, the largest
    // first come). Returns the number kept.
    int collect(vliYUVImageRef& yuv, const qmGaussianInvRef& flesh, const Coords* seeds,
                int seedCount, int minPixels);
    // Empties every region's pixel list.
    void release();

    // The regions in view when a part was lost are the room, not the part:
    // they are remembered, and a region in the same place with about the
    // same size is not taken for a lost part until forgotten.
    void rememberBackground();
    void forgetBackground() { backgroundCount_ = 0; }
    int isBackground(const PartRegion& r) const;

    int count() const { return count_; }
    PartRegion& region(int k) { return regions_[k]; }

    // How well region r fits part 0 (head), 1 or 2 (hands) at `place`: -1
    // when it cannot be that part, otherwise a score, higher for a better
    // fit.
    static real score(int part, const PartRegion& r, const PartPlace& place);
    // Share of its 2-sigma ellipse that a region of `count` sampled pixels
    // with covariance (suu, svv, suv) fills (about 1 for a solid blob).
    static real fill(int count, real suu, real svv, real suv, int step);
    // Minor over major standard deviation of the covariance: 1 round, 0 a line.
    static real roundness(real suu, real svv, real suv);
    // The count and moments of r's pixels.
    static void measure(PartRegion& r);
    // Whether (u, v) lies within the face box grown by `margin` of its size
    // on every side.
    static int onFace(const FaceAnchor& face, real u, real v, real margin = 0);
    // Sampled pixels of a head `height` pixels tall.
    static real headPixels(real height, int step);
    // Sampled pixels of the face box at sampling step `step`.
    static real facePixels(const FaceAnchor& face, int step);

  private:
    // A hand's cost of its size against its own or the other hand's recent
    // size (0 when neither is known; -1 when it cannot be that hand), and of
    // its distance from where it was last seen against `reach` (1 beyond
    // it or when never seen).
    static real handSizeCost(int part, const PartRegion& r, const PartPlace& place);
    static real nearLastSeen(int part, const PartRegion& r, const PartPlace& place, real reach);
    // score() with the face known.
    static real scoreByFace(int part, const PartRegion& r, const PartPlace& place, real round);

    PartRegion regions_[maxRegions];
    int count_ = 0;
    struct Seen {
        real u, v;
        int count;
    };
    Seen background_[maxRegions];
    int backgroundCount_ = 0;
    llSingleP<Pixel> scratch_;
};
