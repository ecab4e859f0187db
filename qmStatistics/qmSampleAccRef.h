// qmSampleAccRef: accumulates vector samples as a count N, a sum S = sum x
// and a sum of outer products Q = sum x x^T, in storage it does not own
// (qmSampleAcc owns its own), and turns them into a Gaussian of the samples:
//   mean = S / N,  covariance = Q / N - mean mean^T
// (the maximum-likelihood covariance, divided by N, not N - 1).
//
// Reading a Gaussian uses function-static scratch: not re-entrant, one
// thread only, and no allocation once the dimension is settled.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"
#include "qmStatistics/qmGaussianInvRef.h"
#include "qmStatistics/qmGaussianRef.h"

class qmSampleAccRef {
  public:
    std::uint32_t sampleCount = 0;
    qmVectorRef sampleSum;
    qmMatrixRef sampleSumSquares;

    qmSampleAccRef() = default;

    // Count 0; the sum on a[0 .. dim-1], the outer products on the dim x dim
    // reals that follow. Values are not cleared: follow with setZero().
    qmSampleAccRef& set(int dim, real* a);
    // Shares s's storage and takes its count.
    qmSampleAccRef& set(const qmSampleAccRef& s);
    qmSampleAccRef& setZero();
    // Adds one sample of the accumulator's dimension; returns the new count.
    int addSample(const qmVectorRef& sample);

    // g gets the mean and covariance, its state from the covariance's
    // determinant. With no samples: an alert, and g is left unchanged.
    void getGaussian(qmGaussianRef& g) const;
    // g gets the mean and inverse covariance; 0 on success. With no samples:
    // an alert, g unchanged, 1. With a singular covariance g gets the
    // largest finite real on the diagonal (it rejects everything but its
    // mean) and the result is 1.
    int getGaussianInv(qmGaussianInvRef& g) const;

    // Sums = (1 - w) own + w g's, w = N_g / (N + N_g); the count is kept.
    qmSampleAccRef& setMerge(const qmSampleAccRef& g);

    // Over all elements of all samples; each needs at least one sample.
    real getMeanElement() const;
    real getRMSElement() const;
    real getSTDElement() const;

    static std::ostream& alert(std::ostream& os, const char* msg);

  private:
    // Mean and covariance of the samples, in static scratch.
    void getMoments(const qmVectorRef*& mu, qmMatrixRef*& k) const;
    real getSumPerElement() const;
    real getTracePerElement() const;
};
