// qmVectorRef: a view of `elementCount` contiguous reals at `array`. It never
// owns its elements; qmVector is the owning companion.
//
// Every set... operation overwrites this object's elements and returns it.
// Element-wise operations read element i of every operand before writing
// element i, so the result may be one of the operands. The products
// (setMultiply, setTMultiply) and setCross must not write into an operand.
// Nothing here allocates.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmReal"

class qmMatrixRef;

class qmVectorRef {
  public:
    real* array;       // first element; null in an empty view
    int elementCount;  // length; 0 in an empty view

    qmVectorRef() : array(nullptr), elementCount(0) {}
    qmVectorRef(int n, real* p) : array(p), elementCount(n) {}
    qmVectorRef(const qmVectorRef& vr) = default;
    virtual ~qmVectorRef() {}

    // Binding: the view designates other storage; nothing is copied.
    qmVectorRef& set(int n, real* p) {
        array = p;
        elementCount = n;
        return *this;
    }
    qmVectorRef& set(const qmVectorRef& vr) { return set(vr.elementCount, vr.array); }
    qmVectorRef& operator=(const qmVectorRef& vr) { return set(vr.elementCount, vr.array); }

    // Accessors, unchecked.
    int getLength() const { return elementCount; }
    int getElementCount() const { return elementCount; }
    real* getArray() const { return array; }
    real& operator[](int i) { return array[i]; }
    const real& operator[](int i) const { return array[i]; }

    // Value copies.
    qmVectorRef& copy(const qmVectorRef& vr);
    qmVectorRef& setData(const real* p);
    void getData(real* p) const;

    // Element-wise operations.
    qmVectorRef& setAdd(const qmVectorRef& a, const qmVectorRef& b);
    qmVectorRef& setSubtract(const qmVectorRef& a, const qmVectorRef& b);
    qmVectorRef& setNegate(const qmVectorRef& v);
    qmVectorRef& setShift(real s, const qmVectorRef& v);
    qmVectorRef& setScale(real s, const qmVectorRef& v);
    qmVectorRef& setScaleAddEq(real s, const qmVectorRef& v);
    qmVectorRef& setAddEq(const qmVectorRef& op);
    qmVectorRef& setSubtractEq(const qmVectorRef& op);
    qmVectorRef& setNegateEq();
    qmVectorRef& setShiftEq(real s);
    qmVectorRef& setScaleEq(real s);
    qmVectorRef& setConst(real s);
    qmVectorRef& setAbsolute();
    qmVectorRef& setVectorScale(const qmVectorRef& a, const qmVectorRef& b);

    // Products; the result must not share storage with an operand.
    qmVectorRef& setMultiply(const qmMatrixRef& m, const qmVectorRef& v);   // m * v
    qmVectorRef& setTMultiply(const qmMatrixRef& m, const qmVectorRef& v);  // m^T * v
    qmVectorRef& setCross(const qmVectorRef& a, const qmVectorRef& b);
    real getInnerProduct(const qmVectorRef& op) const;

    // 1 when the lengths match and every element compares equal (no tolerance).
    int operator==(const qmVectorRef& vr) const;

    // Text: " v0 v1 ..." without newline. Binary: raw elements, host order.
    std::ostream& print(std::ostream& os) const;
    std::istream& scan(std::istream& is);
    std::ostream& write(std::ostream& os) const;
    std::istream& read(std::istream& is);
};

std::ostream& operator<<(std::ostream& os, const qmVectorRef& vr);
std::istream& operator>>(std::istream& is, qmVectorRef& vr);
