/*
 * Widens a matrix of reals to double, has Eigen decompose it and narrows the three factors back
 * into U, w and V, which each call to set resizes and overwrites. Printing reads those members and
 * shows a placeholder while U is empty.
 */
#include "DivozAdor/qmSingularValueDecomposition.h"

#include <Eigen/Dense>
#include <ostream>

qmSingularValueDecomposition::qmSingularValueDecomposition(const qmMatrixRef& M) { set(M); }

qmSingularValueDecomposition& qmSingularValueDecomposition::set(const qmMatrixRef& M) {
    // Row-major like M, so flat index i names the same element on both sides.
    typedef Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> Dense;
    const int rows = M.getHeight();
    const int cols = M.width;
    Dense a(rows, cols);
    for (int i = 0; i < M.elementCount; i++) a.data()[i] = M.array[i];

    // Two-sided Jacobi: slow for big matrices, but accurate on the small,
    // possibly rank-deficient ones this class is used for.
    Eigen::JacobiSVD<Dense> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);

    U.set(rows, rows);
    V.set(cols, cols);
    w.set(static_cast<int>(svd.singularValues().size()));
    // Assigning to Dense fixes row-major order, which the flat copies below rely on.
    Dense u = svd.matrixU();
    Dense v = svd.matrixV();
    for (int i = 0; i < U.elementCount; i++) U.array[i] = static_cast<real>(u.data()[i]);
    for (int i = 0; i < V.elementCount; i++) V.array[i] = static_cast<real>(v.data()[i]);
    for (int i = 0; i < w.elementCount; i++)
        w.array[i] = static_cast<real>(svd.singularValues()[i]);
    return *this;
}

std::ostream& qmSingularValueDecomposition::print(std::ostream& os) const {
    if (!U.elementCount) return os << "(empty)" << std::endl;
    os << "U=" << std::endl << U;
    os << "w=" << w << std::endl;
    os << "V=" << std::endl << V;
    return os;
}

std::ostream& operator<<(std::ostream& os, const qmSingularValueDecomposition& svd) {
    return svd.print(os);
}
