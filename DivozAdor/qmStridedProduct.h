// The one matrix product loop behind the products of qmMatrixRef and
// qmSubMatrixRef: out(i, j) = sum over k of a(i, k) * b(k, j), k from 0
// upward starting at 0, where each operand is addressed by its own row and
// column strides (a transposed operand just swaps its strides).
// Internal to the library; not installed.
#pragma once

#include "DivozAdor/qmReal"

struct qmStrided {
    const real* p;
    int row;     // step from (i, k) to (i + 1, k)
    int column;  // step from (i, k) to (i, k + 1)
    real at(int i, int k) const { return p[i * row + k * column]; }
};

// out: h x w with row stride outRow; n: the inner dimension.
inline void qmStridedProduct(real* out, int outRow, int h, int w, int n, qmStrided a, qmStrided b) {
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++) {
            real sum = 0;
            for (int k = 0; k < n; k++) sum += a.at(i, k) * b.at(k, j);
            out[i * outRow + j] = sum;
        }
}
