/*
 * Gives the inverse-covariance form its own heap block: set(int) sizes it and attaches mean and
 * matrix to a new one, and only then are values copied in.
 */
#include "qmStatistics/qmGaussianInv.h"

#include "qmStatistics/qmGaussianMath.h"

qmGaussianInv::qmGaussianInv(int n) { set(n); }

qmGaussianInv::qmGaussianInv(const qmVectorRef& mean_v, const qmMatrixRef& invcov_m) {
    set(mean_v, invcov_m);
}

// allocArray and allocSize start at null and 0 from their initialisers, so the assignment finds no
// old block to release.
qmGaussianInv::qmGaussianInv(const qmGaussianInv& g) : qmGaussianInvRef() { *this = g; }

qmGaussianInv& qmGaussianInv::operator=(const qmGaussianInv& g) {
    if (this != &g && g.mean.elementCount > 0) {
        set(g.mean.elementCount);
        copy(g);
    }
    return *this;
}

qmGaussianInv::~qmGaussianInv() { delete[] allocArray; }

qmGaussianInv& qmGaussianInv::set(int n) {
    if (qmGaussianMath::resizeStore(allocArray, allocSize, n))
        qmGaussianMath::attach(n, allocArray, mean, invCovariance);
    state = 2;
    return *this;
}

qmGaussianInv& qmGaussianInv::set(const qmVectorRef& mean_v, const qmMatrixRef& invcov_m) {
    set(mean_v.elementCount);
    mean.copy(mean_v);
    setInvCovariance(invcov_m);
    return *this;
}
