// qmVector: a qmVectorRef that owns its elements in `allocArray`.
//
// Sizing to the current length never touches the heap, so per-frame code
// can keep its vectors and re-size them freely. Copy construction is a deep
// copy; assignment with = is the view's rebinding (allocArray stays owned and
// is what the destructor releases): use copy() or set() for value copies.
#pragma once

#include "DivozAdor/qmVectorRef.h"

class qmVector : public qmVectorRef {
  public:
    real* allocArray;  // owned storage; null when nothing is owned

    qmVector() : allocArray(nullptr) {}
    explicit qmVector(int n);
    qmVector(int n, const real* data);
    qmVector(const qmVector& qv);
    qmVector(const qmVectorRef& qv);
    ~qmVector() override;

    // Size to n elements (contents undefined); reallocates only on a change.
    qmVector& set(int n);
    // Size to n, then copy n values from data.
    qmVector& set(int n, const real* data);
    // Deep copy of qv.
    qmVector& set(const qmVectorRef& qv);

    // Rebinding, as for the view.
    qmVector& operator=(const qmVectorRef& vr) {
        qmVectorRef::set(vr);
        return *this;
    }
    qmVector& operator=(const qmVector& vr) {
        qmVectorRef::set(vr);
        return *this;
    }
};
