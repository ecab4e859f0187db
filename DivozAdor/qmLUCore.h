// The LU steps on raw row-major n x n storage, shared by qmLUDecomposition
// and the matrix inversions. N > 0 fixes the size at compile time so that
// the small cases unroll; N == 0 takes n at run time. Every instance performs
// the same operations in the same order, so all give identical results.
// Internal to the library; not installed.
#pragma once

#include <cmath>

#include "DivozAdor/qmReal"

namespace qmLUCore {

template <int N>
inline int size(int n) {
    return N > 0 ? N : n;
}

// Partial pivoting for column k: the largest magnitude wins, ties keep the
// earliest row in the current order. 1 when that magnitude is below small.
template <int N>
inline int findMaxPivot(const real* a, int n, int k, int* order, real small) {
    n = size<N>(n);
    int best = k;
    real max = 0;
    for (int i = k; i < n; i++) {
        real v = std::fabs(a[order[i] * n + k]);
        if (v > max) {
            max = v;
            best = i;
        }
    }
    if (best != k) {
        int t = order[k];
        order[k] = order[best];
        order[best] = t;
    }
    return max < small ? 1 : 0;
}

// recip, when given, receives 1 / pivot for columns 0 .. n-2: the pivot row
// is final once chosen, so these are also U's diagonal reciprocals. 1 when
// any pivot, the last one included, is below small in magnitude.
template <int N>
inline int decompose(real* a, int n, int* order, real small, real* recip = nullptr) {
    n = size<N>(n);
    for (int k = 0; k < n - 1; k++) {
        if (findMaxPivot<N>(a, n, k, order, small)) return 1;
        const real* pivotRow = a + order[k] * n;
        const real pivotRecip = 1 / pivotRow[k];
        if (recip) recip[k] = pivotRecip;
        for (int i = k + 1; i < n; i++) {
            real* row = a + order[i] * n;
            row[k] *= pivotRecip;
            const real f = row[k];
            for (int j = k + 1; j < n; j++) row[j] -= pivotRow[j] * f;
        }
    }
    // A rank drop often shows only here (a rank-1 2 x 2 leaves an exact zero);
    // without this test the inverse would fill with inf and NaN unreported.
    // A NaN pivot counts as singular too.
    return !(std::fabs(a[order[n - 1] * n + n - 1]) >= small) ? 1 : 0;
}

// L y = P b
template <int N>
inline void forward(const real* a, int n, const int* order, const real* b, real* y) {
    n = size<N>(n);
    for (int i = 0; i < n; i++) {
        const real* row = a + order[i] * n;
        y[i] = b[order[i]];
        for (int j = 0; j < i; j++) y[i] -= row[j] * y[j];
    }
}

// U x = y. recip, when given, holds the reciprocals of U's diagonal (the
// same values the loop would compute).
template <int N>
inline void backward(const real* a, int n, const int* order, const real* recip, const real* y,
                     real* x) {
    n = size<N>(n);
    for (int i = n - 1; i >= 0; i--) {
        const real* row = a + order[i] * n;
        real sum = 0;
        for (int j = i + 1; j < n; j++) sum += row[j] * x[j];
        x[i] = (y[i] - sum) * (recip ? recip[i] : 1 / row[i]);
    }
}

template <int N>
inline void diagonalReciprocals(const real* a, int n, const int* order, real* recip) {
    n = size<N>(n);
    for (int i = 0; i < n; i++) recip[i] = 1 / a[order[i] * n + i];
}

// Column by column: e_j -> y -> x -> column j of inv (inv has width n).
// e, y, x and recip are n-element scratch arrays; recip holds U's diagonal
// reciprocals when havePivotRecips (from decompose), else it is filled here.
template <int N>
inline void invert(const real* a, int n, const int* order, real* inv, real* e, real* y, real* x,
                   real* recip, bool havePivotRecips = false) {
    n = size<N>(n);
    if (havePivotRecips)
        recip[n - 1] = 1 / a[order[n - 1] * n + n - 1];
    else
        diagonalReciprocals<N>(a, n, order, recip);
    for (int i = 0; i < n; i++) e[i] = 0;
    for (int j = 0; j < n; j++) {
        e[j] = 1;
        forward<N>(a, n, order, e, y);
        backward<N>(a, n, order, recip, y, x);
        e[j] = 0;
        for (int k = 0; k < n; k++) inv[k * n + j] = x[k];
    }
}

// Inverts the n x n matrix `from` into `to` (which may be the same storage)
// without touching the heap when n <= MaxStack. Returns 0, or 1 when
// singular (to unchanged), or -1 when n is too large for this path.
enum { MaxStack = 16 };
int invertSmall(const real* from, int n, real* to, real small);

}  // namespace qmLUCore
