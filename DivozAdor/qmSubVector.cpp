/*
 * Points a spaced view into a vector owned by the same object.
 */
#include "DivozAdor/qmSubVector.h"

qmSubVector::qmSubVector(int n) : allocVector(n) { qmSubVectorRef::set(allocVector.array, n, 0); }

qmSubVector::qmSubVector(const qmSubVector& sv) : qmSubVectorRef(sv) {
    if (!sv.allocVector.allocArray) return;
    allocVector.set(sv.allocVector);
    // Moves the view from sv's storage to the same offset here.
    array = allocVector.array + (sv.array - sv.allocVector.array);
}

qmSubVector& qmSubVector::set(int n, int offset) {
    qmSubVectorRef::set(allocVector.array + offset, n, 0);
    return *this;
}
