// qmSubMatrix: a qmSubMatrixRef looking into a matrix it owns (allocMatrix).
#pragma once

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmSubMatrixRef.h"

class qmSubMatrix : public qmSubMatrixRef {
  public:
    qmMatrix allocMatrix;

    qmSubMatrix() = default;
    qmSubMatrix(int h, int w);
    // Deep copy; the view keeps its block position in the new storage.
    qmSubMatrix(const qmSubMatrix& sm);
    qmSubMatrix& operator=(const qmSubMatrix&) = delete;

    // The view becomes the h x w block at (r, c) of the own matrix.
    qmSubMatrix& set(int h, int w, int r, int c);
};
