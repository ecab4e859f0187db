/*
 * Evaluates a normal distribution from its mean and inverse covariance, so a query needs no
 * inversion. The set and copy methods and setInvCovariance decide state, and the queries branch on
 * it before handing the arithmetic to qmGaussianMath. A Mahalanobis query reads only the two
 * views, while the likelihoods of a non-degenerate model also compute a determinant.
 */
#include "qmStatistics/qmGaussianInvRef.h"

#include <iostream>

#include "qmStatistics/qmGaussianMath.h"

namespace gm = qmGaussianMath;

const real qmGaussianInvRef::MinDet = static_cast<real>(1e-30);

// The caller keeps ownership of a, which must hold dim * (dim + 1) reals and outlive the views.
qmGaussianInvRef& qmGaussianInvRef::set(int dim, real* a) {
    gm::attach(dim, a, mean, invCovariance);
    state = 2;
    return *this;
}

qmGaussianInvRef& qmGaussianInvRef::set(const qmGaussianInvRef& g) {
    state = g.state;
    mean.set(g.mean);
    invCovariance.set(g.invCovariance);
    return *this;
}

qmGaussianInvRef& qmGaussianInvRef::copy(const qmGaussianInvRef& g) {
    state = g.state;
    mean.copy(g.mean);
    invCovariance.copy(g.invCovariance);
    return *this;
}

qmGaussianInvRef& qmGaussianInvRef::setInvCovariance(const qmMatrixRef& m) {
    state = gm::setMatrix(m, invCovariance, MinDet);
    return *this;
}

real qmGaussianInvRef::getMahalanobisSquare(const qmVectorRef& v) const {
    if (state == 2)
        alert(std::cerr, "getMahalanobisSquare: object is not initialized");
    else if (state == 1)
        return 0;
    return gm::mahalanobisSquare(invCovariance, mean, v);
}

real qmGaussianInvRef::getMahalanobis(const qmVectorRef& v) const {
    if (state == 2)
        alert(std::cerr, "getMahalanobis: object is not initialized");
    else if (state == 1)
        return 0;
    return gm::root(gm::mahalanobisSquare(invCovariance, mean, v));
}

real qmGaussianInvRef::getLikelihood(const qmVectorRef& v) const {
    // Without this return logDet would take the logarithm of a determinant that may be 0 or
    // negative.
    if (state == 1) return 0;
    // ln|cov| = -ln D for the inverse covariance.
    return gm::likelihood(mean.elementCount, -gm::logDet(invCovariance),
                          gm::mahalanobisSquare(invCovariance, mean, v));
}

real qmGaussianInvRef::getLogLikelihood(const qmVectorRef& v) const {
    // Log 0 would be minus infinity; a degenerate model returns the lowest finite real instead.
    if (state == 2)
        alert(std::cerr, "getMahalanobis: object is not initialized");
    else if (state == 1)
        return gm::kMostNegative;
    // With n = 1 and inverse covariance 4, ln|cov| = -ln 4 = ln 0.25, the variance being 0.25.
    return gm::logLikelihood(mean.elementCount, -gm::logDet(invCovariance),
                             gm::mahalanobisSquare(invCovariance, mean, v));
}

std::ostream& qmGaussianInvRef::write(std::ostream& os) const {
    return gm::write(os, mean, invCovariance);
}

std::istream& qmGaussianInvRef::read(std::istream& is) { return gm::read(is, mean, invCovariance); }

std::ostream& qmGaussianInvRef::printPretty(std::ostream& os, const char* lineend) const {
    return gm::printPretty(os, state, mean, "invcov= ", invCovariance, lineend);
}

std::ostream& qmGaussianInvRef::alert(std::ostream& os, const char* msg) {
    return gm::alert(os, "qmGaussianInvRef", msg);
}
