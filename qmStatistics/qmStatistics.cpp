#include "qmStatistics/qmStatistics.h"

#include "DivozAdor/qmMatrix.h"
#include "qmStatistics/qmGaussianMath.h"

namespace {

// The inverse of m in scratch re-sized only when the dimension changes;
// null when the LU factorisation finds m singular or the inverse is not
// finite. Passing such a matrix on would hand the caller a wrong model
// marked valid.
const qmMatrixRef* inverseOf(const qmMatrixRef& m) {
    static qmMatrix inverse;
    inverse.set(m);
    if (inverse.setInvertEqCheck() || !qmGaussianMath::isFinite(inverse)) return nullptr;
    return &inverse;
}

}  // namespace

int qmStatistics::invert(const qmGaussianRef& in, qmGaussianInvRef& out) {
    if (in.state == 1) return 1;
    const qmMatrixRef* inverse = inverseOf(in.covariance);
    if (!inverse) return 1;
    out.mean.copy(in.mean);
    out.setInvCovariance(*inverse);
    return 0;
}

int qmStatistics::invert(const qmGaussianInvRef& in, qmGaussianRef& out) {
    if (in.state == 1) return 1;
    const qmMatrixRef* inverse = inverseOf(in.invCovariance);
    if (!inverse) return 1;
    out.mean.copy(in.mean);
    out.setCovariance(*inverse);
    return 0;
}
