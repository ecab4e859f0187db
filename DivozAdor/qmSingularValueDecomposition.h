// qmSingularValueDecomposition: M = U * diag(w) * V^T for an m x n matrix M,
// with U m x m and V n x n orthogonal and w the min(m, n) singular values,
// non-negative and in decreasing order. Computed in double precision by a
// two-sided Jacobi SVD whatever `real` is; set() allocates.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVector.h"

class qmSingularValueDecomposition {
  public:
    qmMatrix U;  // left factor, m x m
    qmVector w;  // singular values, min(m, n)
    qmMatrix V;  // right factor, n x n

    qmSingularValueDecomposition() = default;
    explicit qmSingularValueDecomposition(const qmMatrixRef& M);

    qmSingularValueDecomposition& set(const qmMatrixRef& M);

    // "U=", the rows of U, "w=" and the values, "V=", the rows of V.
    std::ostream& print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const qmSingularValueDecomposition& svd);
