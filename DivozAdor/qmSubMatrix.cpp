/*
 * Points a block view into a matrix owned by the same object.
 */
#include "DivozAdor/qmSubMatrix.h"

qmSubMatrix::qmSubMatrix(int h, int w) : qmSubMatrixRef(), allocMatrix(h, w) {
    elementCount = h * w;
    width = w;
    rowSkip = 0;
    array = allocMatrix.array;
}

qmSubMatrix::qmSubMatrix(const qmSubMatrix& sm) : qmSubMatrixRef(sm) {
    if (!sm.allocMatrix.allocArray) return;
    allocMatrix.set(sm.allocMatrix);
    // The base copy still points into sm; its offset carries over.
    array = allocMatrix.array + (sm.array - sm.allocMatrix.array);
}

qmSubMatrix& qmSubMatrix::set(int h, int w, int r, int c) {
    elementCount = h * w;
    width = w;
    // A 2-wide block of a 5-wide matrix skips 3.
    rowSkip = allocMatrix.width - w;
    array = allocMatrix.array + r * allocMatrix.width + c;
    return *this;
}
