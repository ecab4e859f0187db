#pragma once
// The colour model and the blobs' spatial models of one growth, copied into
// plain numbers so that the per-pixel tests of Pixel::classify run inline on
// the frame's bytes. The sums are those of the statistics library's
// Mahalanobis distance, term by term in the same order and precision, so a
// pixel is accepted, refused or given to a blob exactly as Pixel::classify
// does; only the scratch values Pixel keeps for inspection are not written.
//
// Models that the statistics library answers with fixed values (degenerate
// or not yet initialised) or of other sizes are left to Pixel::classify:
// load() then returns 0.

#include <cstdint>

#include "DivozAdor/qmReal"
#include "tessrak/tracker/Pixel.h"

class qmGaussianInvRef;

class PixelModels {
  public:
    enum { maxBlobs = 3 };

    // Copies colorClass, n spatial models space[0 .. n-1] and Pixel::thresh2;
    // 1 when all of them can be tested inline.
    int load(const qmGaussianInvRef& colorClass, int n, const qmGaussianInvRef* space);

    // Loads p's colour from the UYVY bytes of a frame `width` pixels wide
    // and runs the colour and ownership test; the same result, whichClass,
    // dist2 and crash counts as Pixel::set followed by Pixel::classify.
    int setAndClassify(Pixel& p, const unsigned char* uyvy, int width, real* dist2,
                       int* crash) const {
        const int i = p.coords.v * width + p.coords.u;
        const int pair = 2 * (i - i % 2);
        p.yuv[0] = uyvy[2 * i + 1];
        p.yuv[1] = uyvy[pair];
        p.yuv[2] = uyvy[pair + 2];
        if (colorDistance2(p.yuv) > thresh2) {
            p.whichClass = -1;
            return 0;
        }
        p.whichClass = 0;
        if (n <= 0) return 1;
        return own(p, dist2, crash);
    }

  private:
    real colorDistance2(const real* x) const {
        const real* a = colorInv;
        const real d0 = x[0] - colorMean[0], d1 = x[1] - colorMean[1], d2 = x[2] - colorMean[2];
        const real t0 = real(0) + a[0] * d0 + a[1] * d1 + a[2] * d2;
        const real t1 = real(0) + a[3] * d0 + a[4] * d1 + a[5] * d2;
        const real t2 = real(0) + a[6] * d0 + a[7] * d1 + a[8] * d2;
        return real(0) + d0 * t0 + d1 * t1 + d2 * t2;
    }

    // The ownership test of Pixel::classify, steps and ties alike.
    int own(Pixel& p, real* dist2, int* crash) const {
        const real u = p.coords.u, v = p.coords.v;
        real min0 = 100000, min1 = 100000;
        int imin0 = -1, imin1 = -1;
        for (int k = 0; k < n; ++k) {
            const real* a = spaceInv[k];
            const real d0 = u - spaceMean[k][0], d1 = v - spaceMean[k][1];
            const real t0 = real(0) + a[0] * d0 + a[1] * d1;
            const real t1 = real(0) + a[2] * d0 + a[3] * d1;
            const real m2 = real(0) + d0 * t0 + d1 * t1;
            dist2[k] = m2;
            if (m2 < min0) {
                min1 = min0;
                imin1 = imin0;
                min0 = m2;
                imin0 = k;
            } else if (m2 < min1) {
                min1 = m2;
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

    real colorMean[3] = {};
    real colorInv[9] = {};
    real thresh2 = 0;
    real mutualThresh = 0;
    int n = 0;
    real spaceMean[maxBlobs][2] = {};
    real spaceInv[maxBlobs][4] = {};
};
