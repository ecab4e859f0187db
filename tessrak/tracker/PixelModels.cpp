#include "tessrak/tracker/PixelModels.h"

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
