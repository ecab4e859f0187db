// qmGaussianInv: a qmGaussianInvRef that owns its numbers in `allocArray`, the n
// mean elements followed by the n x n inverse covariance, row by row.
//
// Re-sizing to the same dimension keeps the store, so per-frame models
// never touch the heap. Copies are deep.
#pragma once

#include "qmStatistics/qmGaussianInvRef.h"

class qmGaussianInv : public qmGaussianInvRef {
  public:
    real* allocArray = nullptr;

    qmGaussianInv() = default;
    explicit qmGaussianInv(int n);
    qmGaussianInv(const qmVectorRef& mean_v, const qmMatrixRef& invcov_m);
    qmGaussianInv(const qmGaussianInv& g);
    qmGaussianInv& operator=(const qmGaussianInv& g);
    ~qmGaussianInv();

    using qmGaussianInvRef::set;
    // A store for dimension n (values not initialised); state 2.
    qmGaussianInv& set(int n);
    // Copies mean_v and invcov_m in; the state follows the determinant.
    qmGaussianInv& set(const qmVectorRef& mean_v, const qmMatrixRef& invcov_m);

  private:
    int allocSize = 0;  // reals in allocArray
};
