// The cyclic Jacobi routine behind qmEigenStructure::eigenSymmetric.
// Internal to the library (tests reach it for the rotation count); not
// installed.
#pragma once

#include "DivozAdor/qmReal"

namespace qmJacobi {

// a: n x n row-major, destroyed. d: n eigenvalues out. v: n x n row-major,
// eigenvector k in column k. rotationCount: plane rotations applied.
void jacobi(real* a, int n, real* d, real* v, int& rotationCount);

}  // namespace qmJacobi
