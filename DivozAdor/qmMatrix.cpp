/*
 * Gives a matrix its own element block and manages that block's size. The constructors start with
 * a null allocArray and leave the work to the set() overloads, which allocate, copy and point the
 * inherited view at the block.
 */
#include "DivozAdor/qmMatrix.h"

#include "DivozAdor/qmAssert.h"

qmMatrix::qmMatrix(int h, int w) : allocArray(nullptr) { set(h, w); }

qmMatrix::qmMatrix(int h, int w, const real* data) : allocArray(nullptr) { set(h, w, data); }

qmMatrix::qmMatrix(const qmMatrix& qm) : qmMatrixRef(), allocArray(nullptr) { set(qm); }

qmMatrix::qmMatrix(const qmMatrixRef& qm) : allocArray(nullptr) { set(qm); }

qmMatrix::~qmMatrix() { delete[] allocArray; }

qmMatrix& qmMatrix::set(int h, int w) {
    qmAssert(h > 0 && w > 0);
    const int n = h * w;
    if (!allocArray || n != elementCount) {
        delete[] allocArray;
        allocArray = new real[n];
    }
    // Assignment with = may have bound array to other storage, so it is pointed back at the owned
    // block.
    array = allocArray;
    elementCount = n;
    width = w;
    return *this;
}

qmMatrix& qmMatrix::set(int h, int w, const real* data) {
    qmAssert(h > 0 && w > 0 && data);
    set(h, w);
    // The sizing above may have released the old block, so data must not point into it when the
    // count changes.
    for (int i = 0; i < elementCount; i++) array[i] = data[i];
    return *this;
}

qmMatrix& qmMatrix::set(const qmMatrixRef& qm) {
    qmAssert(qm.elementCount > 0);
    if (!allocArray || qm.elementCount != elementCount || qm.width != width) {
        if (!allocArray || qm.elementCount != elementCount) {
            // The old block is released only after the copy: qm may look into it.
            real* block = new real[qm.elementCount];
            for (int i = 0; i < qm.elementCount; i++) block[i] = qm.array[i];
            delete[] allocArray;
            allocArray = block;
            elementCount = qm.elementCount;
            width = qm.width;
            array = allocArray;
            return *this;
        }
        elementCount = qm.elementCount;
        width = qm.width;
        array = allocArray;
    }
    // Nothing to copy when qm already views this block.
    if (array != qm.array) copy(qm);
    return *this;
}
