// qmMatrixRef: a view of a dense row-major matrix: element (r, c) is
// array[r * width + c]; the height is elementCount / width. It never owns its
// elements; qmMatrix is the owning companion.
//
// Every set... operation overwrites this object and returns it. Element-wise
// operations may write into one of their operands. The products
// (setMultiply, setMultiplyT, setTMultiply, setDivide), setTranspose and the
// outer products must not write into an operand.
//
// Nothing here allocates except setDivide, getColumn (on a height change) and
// the inversions of large matrices (see qmLUDecomposition).
#pragma once

#include <iosfwd>

#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

class qmMatrixRef {
  public:
    int elementCount;  // height * width
    int width;         // number of columns
    real* array;       // element (0, 0)

    qmMatrixRef() : elementCount(0), width(0), array(nullptr) {}
    qmMatrixRef(int h, int w, real* a) : elementCount(h * w), width(w), array(a) {}
    qmMatrixRef(const qmMatrixRef& mr) = default;
    virtual ~qmMatrixRef() {}

    // Binding: the view designates other storage; nothing is copied.
    qmMatrixRef& set(int h, int w, real* a);
    qmMatrixRef& set(const qmMatrixRef& mr) {
        elementCount = mr.elementCount;
        width = mr.width;
        array = mr.array;
        return *this;
    }
    qmMatrixRef& operator=(const qmMatrixRef& mr) { return set(mr); }

    // Accessors, unchecked.
    int getElementCount() const { return elementCount; }
    int getWidth() const { return width; }
    int getHeight() const { return elementCount / width; }
    real* getArray() const { return array; }
    real& operator()(int r, int c) { return array[r * width + c]; }
    const real& operator()(int r, int c) const { return array[r * width + c]; }
    real* operator[](int r) { return array + r * width; }
    const real* operator[](int r) const { return array + r * width; }

    // Value copies.
    qmMatrixRef& copy(const qmMatrixRef& mr);
    qmMatrixRef& setData(const real* p);
    void getData(real* p) const;

    // Element-wise operations.
    qmMatrixRef& setAdd(const qmMatrixRef& a, const qmMatrixRef& b);
    qmMatrixRef& setSubtract(const qmMatrixRef& a, const qmMatrixRef& b);
    qmMatrixRef& setNegate(const qmMatrixRef& a);
    qmMatrixRef& setShift(real s, const qmMatrixRef& a);
    qmMatrixRef& setScale(real s, const qmMatrixRef& a);
    qmMatrixRef& setScaleAddEq(real s, const qmMatrixRef& a);
    qmMatrixRef& setAddEq(const qmMatrixRef& a);
    qmMatrixRef& setSubtractEq(const qmMatrixRef& a);
    qmMatrixRef& setNegateEq();
    qmMatrixRef& setScaleEq(real s);
    qmMatrixRef& setConst(real s);
    qmMatrixRef& setDiagonal(real s);
    qmMatrixRef& setDiagonal(const qmVectorRef& vr);
    void getDiagonal(const qmVectorRef& vr) const;
    qmMatrixRef& setVectorScale(const qmVectorRef& v, const qmMatrixRef& m);  // diag(v) * m

    // Products; the result must not share storage with an operand.
    qmMatrixRef& setMultiply(const qmMatrixRef& a, const qmMatrixRef& b);   // a * b
    qmMatrixRef& setMultiplyT(const qmMatrixRef& a, const qmMatrixRef& b);  // a * b^T
    qmMatrixRef& setTMultiply(const qmMatrixRef& a, const qmMatrixRef& b);  // a^T * b
    qmMatrixRef& setDivide(const qmMatrixRef& a, const qmMatrixRef& b);     // a * b^-1
    qmMatrixRef& setTranspose(const qmMatrixRef& a);
    qmMatrixRef& setOuterProduct(const qmVectorRef& v1, const qmVectorRef& v2);
    qmMatrixRef& setAddScaledOuterProductEq(const qmVectorRef& v1, const qmVectorRef& v2, real s);

    // Inversion through an LU factorisation with partial pivoting. setInvert
    // reports a singular matrix on standard error and leaves this unchanged;
    // the Check forms return 1 instead, silently. `from` may be this object.
    qmMatrixRef& setInvert(const qmMatrixRef& from);
    qmMatrixRef& setInvertEq();
    int setInvertCheck(const qmMatrixRef& from);
    int setInvertEqCheck();

    // Closed forms for 1 x 1 to 3 x 3; larger: the product of the symmetric
    // eigenvalues (meaningful for symmetric matrices only).
    real getDeterminant() const;
    real getDeterminant2() const;
    real getDeterminant3() const;

    int operator==(const qmMatrixRef& mr) const;

    // Row i as a view into this matrix. The returned object is one static
    // view rebound by every call.
    qmVectorRef& getRow(int i) const;
    // A copy of column i in one static vector overwritten by every call.
    qmVectorRef& getColumn(int i) const;
    void setRow(int i, const qmVectorRef& vr);
    void setColumn(int i, const qmVectorRef& v);

    // Text: per row, " v" per element then sep (nothing when sep is null).
    // Binary: raw elements, row-major, host order, no header.
    std::ostream& print(std::ostream& os, const char* sep) const;
    std::istream& scan(std::istream& is);
    std::ostream& write(std::ostream& os) const;
    std::istream& read(std::istream& is);
};

std::ostream& operator<<(std::ostream& os, const qmMatrixRef& mr);
std::istream& operator>>(std::istream& is, qmMatrixRef& mr);
