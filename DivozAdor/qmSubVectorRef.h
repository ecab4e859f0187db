// qmSubVectorRef: a view of evenly spaced reals: element i is
// array[i * (elementSkip + 1)]; elementSkip 0 is contiguous.
//
// Operands must have at least this view's elementCount elements; nothing is
// tested. Each operand is walked with its own spacing.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmReal"

class qmSubMatrixRef;
class qmVectorRef;

class qmSubVectorRef {
  public:
    real* array;       // element 0
    int elementCount;  // number of elements
    int elementSkip;   // storage elements left out between two elements

    qmSubVectorRef() : array(nullptr), elementCount(0), elementSkip(0) {}
    qmSubVectorRef(real* p, int n, int skip = 0) : array(p), elementCount(n), elementSkip(skip) {}
    // The whole of a vector, contiguous.
    qmSubVectorRef(const qmVectorRef& v);

    qmSubVectorRef& set(real* p, int n, int skip = 0) {
        array = p;
        elementCount = n;
        elementSkip = skip;
        return *this;
    }

    int getLength() const { return elementCount; }
    int getElementCount() const { return elementCount; }
    real& operator[](int i) { return array[i * (elementSkip + 1)]; }
    const real& operator[](int i) const { return array[i * (elementSkip + 1)]; }

    qmSubVectorRef& copy(const qmSubVectorRef& sv);
    qmSubVectorRef& setData(const real* p);
    qmSubVectorRef& setAdd(const qmSubVectorRef& a, const qmSubVectorRef& b);
    qmSubVectorRef& setSubtract(const qmSubVectorRef& a, const qmSubVectorRef& b);
    qmSubVectorRef& setMultiply(const qmSubMatrixRef& m, const qmSubVectorRef& v);
    qmSubVectorRef& setAddEq(const qmSubVectorRef& op);
    qmSubVectorRef& setSubtractEq(const qmSubVectorRef& op);
    qmSubVectorRef& setShiftEq(real s);
    qmSubVectorRef& setScaleEq(real s);
    qmSubVectorRef& setConst(real s);
    qmSubVectorRef& setAbsolute();
    real getInnerProduct(const qmSubVectorRef& op) const;
    int operator==(const qmSubVectorRef& op) const;

    std::ostream& print(std::ostream& os) const;
    std::istream& scan(std::istream& is);
};

std::ostream& operator<<(std::ostream& os, const qmSubVectorRef& sv);
std::istream& operator>>(std::istream& is, qmSubVectorRef& sv);
