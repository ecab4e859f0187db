#pragma once
// The colour model and the blobs' spatial models of one growth, copied into
// plain numbers so that the per-pixel tests of Pixel::classify run on a block
// of pixels at once, straight from the frame's bytes. The sums are those of
// the statistics library's Mahalanobis distance, term by term in the same
// order and precision, so a pixel is accepted, refused or given to a blob
// exactly as Pixel::classify does; only the scratch values Pixel keeps for
// inspection are not written.
//
// Nothing is precomputed from the models beyond this copy: a colour model
// that changes every frame (BlobMan::setFleshStats while adapting) costs
// nothing extra here.
//
// Models that the statistics library answers with fixed values (degenerate
// or not yet initialised) or of other sizes are left to Pixel::classify:
// load() then returns 0.

#include <cstdint>
#include <cstring>

#include "DivozAdor/qmReal"
#include "tessrak/tracker/Pixel.h"

class qmGaussianInvRef;

class PixelModels {
  public:
    enum { maxBlobs = 3 };

    // Copies colorClass, n spatial models space[0 .. n-1] and Pixel::thresh2;
    // 1 when all of them can be tested inline. The tests below may be used
    // only after a load() that returned 1.
    int load(const qmGaussianInvRef& colorClass, int n, const qmGaussianInvRef* space);

    // Pixels handled per distances() call.
    enum { block = 8 };

    // A pixel's colour as the frame holds it: the four UYVY bytes of its
    // pair (U, Y0, V, Y1, in memory order) in one word, and which of the
    // two lumas is its own. Pixel::set reads the same three bytes.
    struct Quad {
        std::uint32_t bytes;
        std::int32_t second;  // -1 for the second pixel of the pair, else 0
    };
    static Quad quad(const unsigned char* uyvy, int width, int u, int v) {
        // Positions are never negative: the pair's chroma starts at byte 4 (i / 2).
        const int byte = 2 * (v * width + u);
        Quad q;
        std::memcpy(&q.bytes, uyvy + (byte & ~3), sizeof q.bytes);
        q.second = byte & 2 ? -1 : 0;
        return q;
    }
    // The colours of a block: y[k], u[k], v[k] from bytes[k] and second[k].
    static void unpack(const std::uint32_t* bytes, const std::int32_t* second, real* y, real* u,
                       real* v);

    // Lanes per part of a block: the calls below that take a count work on
    // the parts that hold its first count lanes.
    enum { part = 4 };

    // The distances of a block of pixels at once: m2[k] the squared colour
    // distance of (y[k], u[k], v[k]); with blobs, dist2[b][k] the squared
    // spatial distance of position (pu[k], pv[k]) from blob b. Lane by lane
    // the sums of the one-pixel forms, so the same values.
    void distances(const real* y, const real* u, const real* v, const real* pu, const real* pv,
                   real* m2, real (*dist2)[block]) const;
    // Its two halves: the colour distances, returning 1 when any of the
    // first count lanes passes the colour test (else 0); the spatial
    // distances.
    int colourDistances(const real* y, const real* u, const real* v, real* m2, int count) const;
    void spatialDistances(const real* pu, const real* pv, real (*dist2)[block],
                          int count = block) const;
    // unpack and colourDistances at once for the first pixels of count <=
    // block pairs in a row, one in two from frame position (u0, v0) on,
    // whose bytes start at `pairs` (`readable` bytes may be read from
    // there): colours, positions and colour distances in lanes 0 .. count-1.
    int pairDistances(const unsigned char* pairs, long readable, int count, int u0, int v0, real* y,
                      real* u, real* v, real* pu, real* pv, real* m2) const;

    // The colour test of classify() alone: 1 when the sample is not refused
    // on its colour.
    int passes(real m2) const { return m2 > thresh2 ? 0 : 1; }

    // The decisions of Pixel::classify for p, given its distances from
    // distances() (lane `lane`): the same result, whichClass, dist2 and
    // crash counts.
    int classify(Pixel& p, real m2, const real (*blobDist2)[block], int lane, real* dist2,
                 int* crash) const {
        if (m2 > thresh2) {
            p.whichClass = -1;
            return 0;
        }
        p.whichClass = 0;
        if (n <= 0) return 1;
        real min0 = 100000, min1 = 100000;
        int imin0 = -1, imin1 = -1;
        for (int k = 0; k < n; ++k) {
            const real d = blobDist2[k][lane];
            dist2[k] = d;
            // Strict comparisons: ties keep the earlier blob.
            if (d < min0) {
                min1 = min0;
                imin1 = imin0;
                min0 = d;
                imin0 = k;
            } else if (d < min1) {
                min1 = d;
                imin1 = k;
            }
        }
        if (min1 < 2.0f) Pixel::alert("classify", "next neighbor overlapping???");
        if (min0 / min1 > mutualThresh) {
            if (imin0 >= 0) crash[imin0] += 1;
            if (imin1 >= 0) crash[imin1] += 1;
            p.whichClass = -1;
            return 0;
        }
        p.whichClass = static_cast<std::int16_t>(imin0);
        return 1;
    }

  private:
    // Each number of the models in `copies` lanes, as the vector sums use it.
    enum { copies = 4 };
    // Left unset until load(): a growth makes one of these for every seed
    // it is given, and most seeds never judge a cell.
    alignas(16) real colorMean[3][copies];
    alignas(16) real colorInv[9][copies];
    alignas(16) real spaceMean[maxBlobs][2][copies];
    alignas(16) real spaceInv[maxBlobs][4][copies];
    alignas(16) real thresholdCopies[copies];
    real thresh2 = 0;
    real mutualThresh = 0;
    int n = 0;
};
