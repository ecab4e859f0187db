// qmSampleAcc: a qmSampleAccRef that owns its numbers in `allocArray`, the n
// sum elements followed by the n x n outer-product sum, row by row.
// Re-sizing to the same dimension keeps the store. Copies are deep.
#pragma once

#include "qmStatistics/qmSampleAccRef.h"

class qmSampleAcc : public qmSampleAccRef {
  public:
    real* allocArray = nullptr;

    qmSampleAcc() = default;
    explicit qmSampleAcc(int n);
    qmSampleAcc(const qmSampleAcc& s);
    qmSampleAcc& operator=(const qmSampleAcc& s);
    ~qmSampleAcc();

    using qmSampleAccRef::set;
    // A store for dimension n, attached; count 0, values not cleared
    // (follow with setZero()).
    qmSampleAcc& set(int n);

  private:
    int allocSize = 0;  // reals in allocArray
};
