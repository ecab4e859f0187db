/*
 * Gives a Gaussian its own heap block: set(int) sizes it and attaches mean and covariance to a new
 * one before any values are copied in.
 */
#include "qmStatistics/qmGaussian.h"

#include "qmStatistics/qmGaussianMath.h"

qmGaussian::qmGaussian(int n) { set(n); }

qmGaussian::qmGaussian(const qmVectorRef& mean_v, const qmMatrixRef& cov_m) { set(mean_v, cov_m); }

qmGaussian::qmGaussian(const qmGaussian& g) : qmGaussianRef() { *this = g; }

qmGaussian& qmGaussian::operator=(const qmGaussian& g) {
    // An empty source is skipped, since resizeStore asserts n > 0; the target then keeps its old
    // values.
    if (this != &g && g.mean.elementCount > 0) {
        set(g.mean.elementCount);
        copy(g);
    }
    return *this;
}

qmGaussian::~qmGaussian() { delete[] allocArray; }

qmGaussian& qmGaussian::set(int n) {
    if (qmGaussianMath::resizeStore(allocArray, allocSize, n))
        qmGaussianMath::attach(n, allocArray, mean, covariance);
    state = 2;
    return *this;
}

qmGaussian& qmGaussian::set(const qmVectorRef& mean_v, const qmMatrixRef& cov_m) {
    set(mean_v.elementCount);
    mean.copy(mean_v);
    setCovariance(cov_m);
    return *this;
}
