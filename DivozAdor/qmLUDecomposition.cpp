/*
 * Factorises a square matrix, then solves systems or inverts from the factors. The class methods
 * run the qmLUCore steps with a run-time size on the factors and row order that set() stores, so
 * set() must succeed before solve() or invert(). invertSmall runs the same steps on stack copies,
 * with the size fixed at compile time for the common small cases.
 */
#include "DivozAdor/qmLUDecomposition.h"

#include <ostream>

#include "DivozAdor/qmLUCore.h"

const real qmLUDecomposition::SMALLFLOAT = real(1e-14);

qmLUDecomposition::~qmLUDecomposition() { delete[] rowOrder; }

int qmLUDecomposition::set(const qmMatrixRef& m) {
    factors.set(m);
    delete[] rowOrder;
    const int n = m.width;
    rowOrder = new int[n];
    // Pivoting only swaps entries, so the order must start as a full permutation. For rows (0, 1)
    // and (2, 0) it ends as 1, 0.
    for (int i = 0; i < n; i++) rowOrder[i] = i;
    return LUDecompose(factors, rowOrder);
}

int qmLUDecomposition::solve(qmVectorRef& b, qmVectorRef& x) {
    return LUSolve(factors, rowOrder, b, x);
}

int qmLUDecomposition::invert(qmMatrixRef& inv) { return LUInvert(factors, rowOrder, inv); }

std::ostream& qmLUDecomposition::print(std::ostream& os) {
    os << "LU= " << std::endl;
    os << factors << std::endl;
    os << "row order=";
    for (int i = 0; i < factors.width; i++) os << " " << rowOrder[i];
    os << std::endl;
    return os;
}

std::ostream& operator<<(std::ostream& os, qmLUDecomposition& lu) { return lu.print(os); }

int qmLUDecomposition::findMaxPivot(qmMatrixRef& lu, int k, int* rowOrder) {
    return qmLUCore::findMaxPivot<0>(lu.array, lu.getHeight(), k, rowOrder, SMALLFLOAT);
}

int qmLUDecomposition::LUDecompose(qmMatrixRef& lu, int* rowOrder) {
    return qmLUCore::decompose<0>(lu.array, lu.getHeight(), rowOrder, SMALLFLOAT);
}

void qmLUDecomposition::forwardSubstitute(qmMatrixRef& lu, int* rowOrder, real* b, real* y) {
    qmLUCore::forward<0>(lu.array, lu.width, rowOrder, b, y);
}

void qmLUDecomposition::backwardSubstitute(qmMatrixRef& lu, int* rowOrder, real* y, real* x) {
    qmLUCore::backward<0>(lu.array, lu.width, rowOrder, nullptr, y, x);
}

// b is fully consumed into y before x is written, so b and x may be the same vector.
int qmLUDecomposition::LUSolve(qmMatrixRef& lu, int* rowOrder, qmVectorRef& b, qmVectorRef& x) {
    qmVector y(b.elementCount);
    forwardSubstitute(lu, rowOrder, b.array, y.array);
    backwardSubstitute(lu, rowOrder, y.array, x.array);
    return 0;
}

// The factors are read again for each column, so inv must not share storage with lu.
int qmLUDecomposition::LUInvert(qmMatrixRef& lu, int* rowOrder, qmMatrixRef& inv) {
    const int n = lu.width;
    qmVector e(n), y(n), x(n), recip(n);
    qmLUCore::invert<0>(lu.array, n, rowOrder, inv.array, e.array, y.array, x.array, recip.array);
    return 0;
}

namespace qmLUCore {

template <int N>
static int invertOnStack(const real* from, int n, real* to, real small) {
    enum { Cap = N > 0 ? N : MaxStack };
    real a[Cap * Cap], e[Cap], y[Cap], x[Cap], recip[Cap];
    int order[Cap];
    n = size<N>(n);
    for (int i = 0; i < n * n; i++) a[i] = from[i];
    for (int i = 0; i < n; i++) order[i] = i;
    // Leaving here keeps `to` untouched, since the work so far was done on the copy.
    if (decompose<N>(a, n, order, small, recip)) return 1;
    // decompose has filled recip except for its last entry; true tells invert to add just that
    // one.
    invert<N>(a, n, order, to, e, y, x, recip, true);
    return 0;
}

int invertSmall(const real* from, int n, real* to, real small) {
    switch (n) {
        case 1:
            return invertOnStack<1>(from, n, to, small);
        case 2:
            return invertOnStack<2>(from, n, to, small);
        case 3:
            return invertOnStack<3>(from, n, to, small);
        case 4:
            return invertOnStack<4>(from, n, to, small);
        case 6:
            return invertOnStack<6>(from, n, to, small);
        // Size 5 and sizes 7 to 16 take the run-time loops; -1 sends the caller to the heap path.
        default:
            if (n <= MaxStack) return invertOnStack<0>(from, n, to, small);
            return -1;
    }
}

}  // namespace qmLUCore
