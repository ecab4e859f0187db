// qmStatistics: conversions between the two forms of a Gaussian.
#pragma once

#include "qmStatistics/qmGaussianInvRef.h"
#include "qmStatistics/qmGaussianRef.h"

class qmStatistics {
  public:
    // out gets in's mean and the inverse of in's matrix, and its state from
    // the determinant of that inverse. Returns 1 and leaves out unchanged
    // when in is degenerate (state 1) or its matrix cannot be inverted;
    // 0 otherwise. Shares static scratch: one thread only.
    static int invert(const qmGaussianRef& in, qmGaussianInvRef& out);
    static int invert(const qmGaussianInvRef& in, qmGaussianRef& out);
};
