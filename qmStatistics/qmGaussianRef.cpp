/*
 * Evaluates a normal distribution from its mean and covariance. The setters and copy decide state;
 * a query on a degenerate model returns a fixed value, and otherwise it inverts a scratch copy of
 * the covariance and passes that to the arithmetic in qmGaussianMath. The likelihoods take the
 * determinant from the covariance itself, not from the inverse.
 */
#include "qmStatistics/qmGaussianRef.h"

#include <iostream>

#include "DivozAdor/qmMatrix.h"
#include "qmStatistics/qmGaussianMath.h"

namespace gm = qmGaussianMath;

const real qmGaussianRef::MinDet = static_cast<real>(1e-30);

namespace {

// m2 through an inverted copy of the covariance, kept in scratch that is
// re-sized only when the dimension changes.
real mahalanobisSquare(const qmMatrixRef& covariance, const qmVectorRef& mean,
                       const qmVectorRef& v) {
    // One scratch matrix serves every object, so its contents last only until the next query.
    static qmMatrix inverse;
    inverse.set(covariance);
    // The inversion works in place, which is why the covariance is copied first; inverting it
    // directly would destroy the model.
    inverse.setInvertEq();
    return gm::mahalanobisSquare(inverse, mean, v);
}

}  // namespace

qmGaussianRef& qmGaussianRef::set(int dim, real* a) {
    gm::attach(dim, a, mean, covariance);
    state = 2;
    return *this;
}

qmGaussianRef& qmGaussianRef::set(const qmGaussianRef& g) {
    state = g.state;
    mean.set(g.mean);
    covariance.set(g.covariance);
    return *this;
}

qmGaussianRef& qmGaussianRef::copy(const qmGaussianRef& g) {
    // The state is copied rather than derived again from the determinant.
    state = g.state;
    mean.copy(g.mean);
    covariance.copy(g.covariance);
    return *this;
}

qmGaussianRef& qmGaussianRef::setCovariance(const qmMatrixRef& m) {
    state = gm::setMatrix(m, covariance, MinDet);
    return *this;
}

// A degenerate model is a point mass at the mean: distance 0 there and
// unbounded everywhere else.
real qmGaussianRef::getMahalanobisSquare(const qmVectorRef& v) const {
    if (state == 2)
        alert(std::cerr, "getMahalanobisSquare: object is not initialized");
    else if (state == 1)
        return v == mean ? 0 : gm::kLargest;
    return mahalanobisSquare(covariance, mean, v);
}

real qmGaussianRef::getMahalanobis(const qmVectorRef& v) const {
    if (state == 2)
        alert(std::cerr, "getMahalanobis: object is not initialized");
    else if (state == 1)
        return v == mean ? 0 : gm::kLargest;
    // With n = 1, covariance 4, mean 1 and v = 5, d = 4 and the square is 4 * 0.25 * 4 = 4, so the
    // distance is 2.
    return gm::root(mahalanobisSquare(covariance, mean, v));
}

real qmGaussianRef::getLikelihood(const qmVectorRef& v) const {
    // The density of a point mass is unbounded at the mean, so the largest finite real stands in
    // for infinity.
    if (state == 1) return v == mean ? gm::kLargest : 0;
    return gm::likelihood(mean.elementCount, gm::logDet(covariance),
                          mahalanobisSquare(covariance, mean, v));
}

real qmGaussianRef::getLogLikelihood(const qmVectorRef& v) const {
    if (state == 2)
        alert(std::cerr, "getMahalanobis: object is not initialized");
    else if (state == 1)
        return v == mean ? gm::kLargest : gm::kMostNegative;
    return gm::logLikelihood(mean.elementCount, gm::logDet(covariance),
                             mahalanobisSquare(covariance, mean, v));
}

std::ostream& qmGaussianRef::write(std::ostream& os) const {
    return gm::write(os, mean, covariance);
}

std::istream& qmGaussianRef::read(std::istream& is) { return gm::read(is, mean, covariance); }

std::ostream& qmGaussianRef::printPretty(std::ostream& os, const char* lineend) const {
    return gm::printPretty(os, state, mean, "cov= ", covariance, lineend);
}

std::ostream& qmGaussianRef::alert(std::ostream& os, const char* msg) {
    return gm::alert(os, "qmGaussianRef", msg);
}
