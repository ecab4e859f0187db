// qmGaussian: a qmGaussianRef that owns its numbers in `allocArray`, the n
// mean elements followed by the n x n covariance, row by row.
//
// Re-sizing to the same dimension keeps the store, so per-frame models
// never touch the heap. Copies are deep.
#pragma once

#include "qmStatistics/qmGaussianRef.h"

class qmGaussian : public qmGaussianRef {
  public:
    real* allocArray = nullptr;

    qmGaussian() = default;
    explicit qmGaussian(int n);
    qmGaussian(const qmVectorRef& mean_v, const qmMatrixRef& cov_m);
    qmGaussian(const qmGaussian& g);
    qmGaussian& operator=(const qmGaussian& g);
    ~qmGaussian();

    using qmGaussianRef::set;
    // A store for dimension n (values not initialised); state 2.
    qmGaussian& set(int n);
    // Copies mean_v and cov_m in; the state follows the determinant.
    qmGaussian& set(const qmVectorRef& mean_v, const qmMatrixRef& cov_m);

  private:
    int allocSize = 0;  // reals in allocArray
};
