#include "tessrak/tracker/PixelModels.h"

#include <cstring>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "qmStatistics/qmGaussianInvRef.h"

namespace {

// Valid, and of dimension dim with the matrix stored row by row.
bool usable(const qmGaussianInvRef& g, int dim) {
    return g.state == 0 && g.mean.elementCount == dim && g.invCovariance.width == dim &&
           g.invCovariance.elementCount == dim * dim;
}

}  // namespace

int PixelModels::load(const qmGaussianInvRef& colorClass, int count,
                      const qmGaussianInvRef* space) {
    if (!usable(colorClass, 3) || count > maxBlobs) return 0;
    for (int k = 0; k < count; ++k)
        if (!usable(space[k], 2)) return 0;
    for (int i = 0; i < 3; ++i) colorMean[i] = colorClass.mean.array[i];
    for (int i = 0; i < 9; ++i) colorInv[i] = colorClass.invCovariance.array[i];
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 2; ++i) spaceMean[k][i] = space[k].mean.array[i];
        for (int i = 0; i < 4; ++i) spaceInv[k][i] = space[k].invCovariance.array[i];
    }
    n = count;
    thresh2 = Pixel::thresh2;
    mutualThresh = Pixel::mutualThresh;
    return 1;
}

void PixelModels::distances(const real* y, const real* u, const real* v, const real* pu,
                            const real* pv, real* m2, real (*dist2)[block]) const {
    // The compiler's vector extension: one IEEE operation per lane, no
    // reassociation and no fused multiply-add, on any target.
    typedef real Lanes __attribute__((vector_size(block * sizeof(real))));
    Lanes x0, x1, x2;
    std::memcpy(&x0, y, sizeof x0);
    std::memcpy(&x1, u, sizeof x1);
    std::memcpy(&x2, v, sizeof x2);
    const Lanes zero = {};
    {
        const Lanes d0 = x0 - colorMean[0], d1 = x1 - colorMean[1], d2 = x2 - colorMean[2];
        const real* a = colorInv;
        const Lanes t0 = zero + a[0] * d0 + a[1] * d1 + a[2] * d2;
        const Lanes t1 = zero + a[3] * d0 + a[4] * d1 + a[5] * d2;
        const Lanes t2 = zero + a[6] * d0 + a[7] * d1 + a[8] * d2;
        const Lanes r = zero + d0 * t0 + d1 * t1 + d2 * t2;
        std::memcpy(m2, &r, sizeof r);
    }
    std::memcpy(&x0, pu, sizeof x0);
    std::memcpy(&x1, pv, sizeof x1);
    for (int k = 0; k < n; ++k) {
        const real* a = spaceInv[k];
        const Lanes d0 = x0 - spaceMean[k][0], d1 = x1 - spaceMean[k][1];
        const Lanes t0 = zero + a[0] * d0 + a[1] * d1;
        const Lanes t1 = zero + a[2] * d0 + a[3] * d1;
        const Lanes r = zero + d0 * t0 + d1 * t1;
        std::memcpy(dist2[k], &r, sizeof r);
    }
}
