// qmGaussianInvRef: a multivariate normal distribution held by its mean and
// inverse covariance matrix, in storage it does not own (qmGaussianInv owns
// its own). The tracker's colour models: classifying a pixel costs one
// matrix-vector product, with no inversion and no allocation.
//
// `state` is 0 for a valid model, 1 for a degenerate one (determinant of the
// inverse covariance below MinDet: an unbounded spread, every point at
// distance 0 with likelihood 0) and 2 while the values have not been given.
// Queries on an uninitialised model print an alert on standard error and
// compute with whatever the storage holds.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

class qmGaussianInvRef {
  public:
    // Smallest determinant of the inverse covariance that counts as valid.
    static const real MinDet;

    std::uint32_t state = 2;
    qmVectorRef mean;
    qmMatrixRef invCovariance;

    qmGaussianInvRef() = default;

    // Attaches the mean to a[0 .. dim-1] and the inverse covariance to the
    // dim x dim reals that follow, row by row; state 2. Nothing is copied.
    qmGaussianInvRef& set(int dim, real* a);
    // Shares g's storage and takes its state.
    qmGaussianInvRef& set(const qmGaussianInvRef& g);
    // Copies g's values into this storage (sizes must agree) and its state.
    qmGaussianInvRef& copy(const qmGaussianInvRef& g);
    // Copies m in and sets the state from its determinant (the mean is kept).
    qmGaussianInvRef& setInvCovariance(const qmMatrixRef& m);

    // d . (invCovariance d), d = v - mean: the per-pixel test.
    real getMahalanobisSquare(const qmVectorRef& v) const;
    real getMahalanobis(const qmVectorRef& v) const;
    real getLikelihood(const qmVectorRef& v) const;
    real getLogLikelihood(const qmVectorRef& v) const;

    // Binary: the mean, then the inverse covariance. read() leaves the state.
    std::ostream& write(std::ostream& os) const;
    std::istream& read(std::istream& is);
    std::ostream& printPretty(std::ostream& os, const char* lineend) const;

    static std::ostream& alert(std::ostream& os, const char* msg);
};
