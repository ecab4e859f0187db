// qmGaussianRef: a multivariate normal distribution held by its mean and
// covariance matrix, in storage it does not own (qmGaussian owns its own).
//
// `state` is 0 for a valid model, 1 for a degenerate one (determinant of the
// covariance below MinDet: a point mass at the mean) and 2 while the values
// have not been given. Queries on a degenerate model return fixed values
// instead of computing; on an uninitialised one they print an alert on
// standard error and compute with whatever the storage holds.
//
// Every query inverts a copy of the covariance: this form serves the few
// spatial queries of a frame. The per-pixel form is qmGaussianInvRef.
// Queries share function-static scratch: not re-entrant, one thread only.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

class qmGaussianRef {
  public:
    // Smallest determinant of the covariance that counts as valid.
    static const real MinDet;

    std::uint32_t state = 2;
    qmVectorRef mean;
    qmMatrixRef covariance;

    qmGaussianRef() = default;

    // Attaches the mean to a[0 .. dim-1] and the covariance to the dim x dim
    // reals that follow, row by row; state 2. Nothing is copied.
    qmGaussianRef& set(int dim, real* a);
    // Shares g's storage and takes its state.
    qmGaussianRef& set(const qmGaussianRef& g);
    // Copies g's values into this storage (sizes must agree) and its state.
    qmGaussianRef& copy(const qmGaussianRef& g);
    // Copies m in and sets the state from its determinant (the mean is kept).
    qmGaussianRef& setCovariance(const qmMatrixRef& m);

    real getMahalanobisSquare(const qmVectorRef& v) const;
    real getMahalanobis(const qmVectorRef& v) const;
    real getLikelihood(const qmVectorRef& v) const;
    real getLogLikelihood(const qmVectorRef& v) const;

    // Binary: the mean, then the covariance. read() leaves the state alone.
    std::ostream& write(std::ostream& os) const;
    std::istream& read(std::istream& is);
    std::ostream& printPretty(std::ostream& os, const char* lineend) const;

    static std::ostream& alert(std::ostream& os, const char* msg);
};
