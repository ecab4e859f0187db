#include "DivozAdor/qmVector.h"

#include "DivozAdor/qmAssert.h"

qmVector::qmVector(int n) : allocArray(nullptr) { set(n); }

qmVector::qmVector(int n, const real* data) : allocArray(nullptr) { set(n, data); }

qmVector::qmVector(const qmVector& qv) : qmVectorRef(), allocArray(nullptr) { set(qv); }

qmVector::qmVector(const qmVectorRef& qv) : allocArray(nullptr) { set(qv); }

qmVector::~qmVector() { delete[] allocArray; }

qmVector& qmVector::set(int n) {
    qmAssert(n > 0);
    if (!allocArray || n != elementCount) {
        delete[] allocArray;
        allocArray = new real[n];
    }
    array = allocArray;
    elementCount = n;
    return *this;
}

qmVector& qmVector::set(int n, const real* data) {
    qmAssert(n > 0);
    // clang-format off
    qmAssert(data != (real *) 0);
    // clang-format on
    set(n);
    for (int i = 0; i < n; i++) array[i] = data[i];
    return *this;
}

qmVector& qmVector::set(const qmVectorRef& qv) {
    qmAssert(qv.elementCount > 0);
    // clang-format off
    qmAssert(qv.array != (real *) 0);
    // clang-format on
    if (!allocArray || qv.elementCount != elementCount) {
        // The old block is released only after the copy: qv may look into it.
        real* block = new real[qv.elementCount];
        for (int i = 0; i < qv.elementCount; i++) block[i] = qv.array[i];
        delete[] allocArray;
        allocArray = array = block;
        elementCount = qv.elementCount;
        return *this;
    }
    // Without a reallocation the values go wherever array designates now.
    if (array != qv.array)
        for (int i = 0; i < elementCount; i++) array[i] = qv.array[i];
    return *this;
}
