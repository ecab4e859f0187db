// qmMatrix: a qmMatrixRef that owns its elements in `allocArray`.
//
// Sizing keeps the block when the element count does not change, so a
// reshape (2 x 3 to 3 x 2) or a re-size to the same shape never touches the
// heap. Copy construction is a deep copy; assignment with = is the view's
// rebinding (allocArray stays owned): use copy() or set() for value copies.
#pragma once

#include "DivozAdor/qmMatrixRef.h"

class qmMatrix : public qmMatrixRef {
  public:
    real* allocArray;  // owned storage; null when nothing is owned

    qmMatrix() : allocArray(nullptr) {}
    qmMatrix(int h, int w);
    qmMatrix(int h, int w, const real* data);
    qmMatrix(const qmMatrix& qm);
    qmMatrix(const qmMatrixRef& qm);
    ~qmMatrix() override;

    // Size to h x w (contents undefined); reallocates only when h * w changes.
    qmMatrix& set(int h, int w);
    // Size, then copy h * w row-major values from data.
    qmMatrix& set(int h, int w, const real* data);
    // Deep copy of qm, taking its shape.
    qmMatrix& set(const qmMatrixRef& qm);

    // Rebinding, as for the view.
    qmMatrix& operator=(const qmMatrixRef& mr) {
        qmMatrixRef::set(mr);
        return *this;
    }
    qmMatrix& operator=(const qmMatrix& mr) {
        qmMatrixRef::set(mr);
        return *this;
    }
};
