// qmLUDecomposition: LU factorisation with partial pivoting (Doolittle).
//
// Rows are never moved: `rowOrder[k]` is the physical row of the k-th pivot.
// For logical row k (physical row p = rowOrder[k]) the entries (p, j), j < k,
// hold the multipliers of the unit lower factor L and (p, j), j >= k, the
// upper factor U. Divisions are multiplications by the pivot's reciprocal.
//
// A pivot below SMALLFLOAT in magnitude, the last one included, makes the
// matrix singular.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVector.h"

class qmLUDecomposition {
  public:
    static const real SMALLFLOAT;  // 1e-14

    qmMatrix factors;  // L and U in the rows of the input
    int* rowOrder;     // n entries, owned

    qmLUDecomposition() : rowOrder(nullptr) {}
    ~qmLUDecomposition();
    qmLUDecomposition(const qmLUDecomposition&) = delete;
    qmLUDecomposition& operator=(const qmLUDecomposition&) = delete;

    // Copies and factorises m. 0 on success, 1 when singular (the factors
    // are then incomplete and must not be used).
    int set(const qmMatrixRef& m);
    // Valid after a set() that returned 0. Both return 0.
    int solve(qmVectorRef& b, qmVectorRef& x);
    int invert(qmMatrixRef& inv);

    std::ostream& print(std::ostream& os);

    // The same steps on a bare factor matrix and row order (counts are taken
    // from the matrix).
    static int findMaxPivot(qmMatrixRef& lu, int k, int* rowOrder);
    static int LUDecompose(qmMatrixRef& lu, int* rowOrder);
    static void forwardSubstitute(qmMatrixRef& lu, int* rowOrder, real* b, real* y);
    static void backwardSubstitute(qmMatrixRef& lu, int* rowOrder, real* y, real* x);
    static int LUSolve(qmMatrixRef& lu, int* rowOrder, qmVectorRef& b, qmVectorRef& x);
    static int LUInvert(qmMatrixRef& lu, int* rowOrder, qmMatrixRef& inv);
};

std::ostream& operator<<(std::ostream& os, qmLUDecomposition& lu);
