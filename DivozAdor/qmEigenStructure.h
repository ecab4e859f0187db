// qmEigenStructure: eigenvalues and eigenvectors of a real symmetric matrix.
//
// Only the diagonal and the upper triangle of the input are read.
// eigenSymmetric (cyclic Jacobi, any size) stores eigenvector k as COLUMN k
// of `vectors`, eigenvalues in the order the sweeps leave them (unsorted); it
// gives up silently after 50 sweeps. eigenSymmetric2 (closed form, 2 x 2)
// stores eigenvector k as ROW k, values ascending, and reports asymmetric or
// isotropic input in its result.
#pragma once

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVector.h"

class qmEigenStructure {
  public:
    qmMatrix eigenVectors;  // n x n; column k belongs to eigenValues[k]
    qmVector eigenValues;   // n

    qmEigenStructure() = default;
    explicit qmEigenStructure(const qmMatrixRef& m);

    // Recomputes everything; allocates only when the size changes.
    qmEigenStructure& set(const qmMatrixRef& m);

    // Jacobi on a copy of m (m is unchanged). values: n elements, vectors:
    // n x n elements (not tested). Returns values.
    static qmVectorRef& eigenSymmetric(const qmMatrixRef& m, qmVectorRef& values,
                                       qmMatrixRef& vectors);
    // Closed form for 2 x 2 m: 0 normally; 1 when the eigenvectors are
    // undetermined (identity returned); -1 when m(1, 0) != m(0, 1) (results
    // computed from m(0, 1) all the same).
    static int eigenSymmetric2(const qmMatrixRef& m, qmVectorRef& values, qmMatrixRef& vectors);
};
