// qmSubVector: a qmSubVectorRef looking into storage it owns (allocVector).
#pragma once

#include "DivozAdor/qmSubVectorRef.h"
#include "DivozAdor/qmVector.h"

class qmSubVector : public qmSubVectorRef {
  public:
    qmVector allocVector;

    qmSubVector() = default;
    explicit qmSubVector(int n);
    // Deep copy; the view keeps its offset and spacing in the new storage.
    qmSubVector(const qmSubVector& sv);
    qmSubVector& operator=(const qmSubVector&) = delete;

    // The view becomes n contiguous elements from element offset of the own
    // storage.
    qmSubVector& set(int n, int offset);
};
