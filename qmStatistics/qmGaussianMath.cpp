/*
 * Holds the code that both Gaussian forms share: laying a mean and a square matrix over one block,
 * sizing that block, judging the matrix by its determinant, and input and output. The functions
 * keep no state of their own; callers pass in the views, the store and its size.
 */
#include "qmStatistics/qmGaussianMath.h"

#include <cmath>
#include <istream>
#include <ostream>

namespace qmGaussianMath {

void attach(int dim, real* a, qmVectorRef& mean, qmMatrixRef& matrix) {
    mean.set(dim, a);
    // For dim = 3 the mean covers a[0..2] and the matrix a[3..11].
    matrix.set(dim, dim, a + dim);
}

std::uint32_t setMatrix(const qmMatrixRef& m, qmMatrixRef& matrix, real minDet) {
    matrix.copy(m);
    // A negative determinant is as unusable as a vanishing one.
    return matrix.getDeterminant() < minDet ? 1u : 0u;
}

std::ostream& write(std::ostream& os, const qmVectorRef& mean, const qmMatrixRef& matrix) {
    mean.write(os);
    return matrix.write(os);
}

std::istream& read(std::istream& is, qmVectorRef& mean, qmMatrixRef& matrix) {
    mean.read(is);
    return matrix.read(is);
}

std::ostream& printPretty(std::ostream& os, std::uint32_t state, const qmVectorRef& mean,
                          const char* matrixTag, const qmMatrixRef& matrix, const char* lineend) {
    os << "state= " << state << std::endl;
    os << "m= ";
    mean.print(os) << std::endl;
    os << matrixTag;
    return matrix.print(os, lineend) << std::endl;
}

int isFinite(const qmMatrixRef& m) {
    for (int i = 0; i < m.elementCount; ++i)
        if (!std::isfinite(m.array[i])) return 0;
    return 1;
}

int resizeStore(real*& store, int& storeSize, int n) {
    qmAssert(n > 0);
    // Room for n mean elements plus n * n matrix elements: n = 3 gives 3 * 4 = 12 reals.
    const int size = n * (n + 1);
    if (store && storeSize == size) return 0;
    // Old values are not carried over, and the new block is uninitialised.
    delete[] store;
    store = new real[size];
    storeSize = size;
    return 1;
}

std::ostream& alert(std::ostream& os, const char* className, const char* msg) {
    return os << className << ": ALERT: " << msg << std::endl;
}

}  // namespace qmGaussianMath
