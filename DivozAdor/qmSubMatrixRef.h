// qmSubMatrixRef: a view of a rectangular block of a row-major matrix.
// Element (r, c) of the block is array[r * (width + rowSkip) + c]; rowSkip is
// the parent's width minus the block's. Bounds are never tested.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmReal"

class qmMatrixRef;

class qmSubMatrixRef {
  public:
    int elementCount;  // height * width of the block
    int width;         // columns of the block
    int rowSkip;       // parent elements left out after each block row
    real* array;       // block element (0, 0)

    qmSubMatrixRef() : elementCount(0), width(0), rowSkip(0), array(nullptr) {}
    // The h x w block of m at (r, c); h <= 0 means m's height, w <= 0 m's width.
    qmSubMatrixRef(const qmMatrixRef& m, int h = 0, int w = 0, int r = 0, int c = 0);
    qmSubMatrixRef(real* p, int h, int w, int skip)
        : elementCount(h * w), width(w), rowSkip(skip), array(p) {}

    int getElementCount() const { return elementCount; }
    int getWidth() const { return width; }
    int getHeight() const { return width ? elementCount / width : 0; }
    real& operator()(int r, int c) { return array[r * (width + rowSkip) + c]; }
    const real& operator()(int r, int c) const { return array[r * (width + rowSkip) + c]; }

    qmSubMatrixRef& copy(const qmSubMatrixRef& sm);
    qmSubMatrixRef& setData(const real* p);
    void getData(real* p) const;
    qmSubMatrixRef& setAdd(const qmSubMatrixRef& a, const qmSubMatrixRef& b);
    qmSubMatrixRef& setSubtract(const qmSubMatrixRef& a, const qmSubMatrixRef& b);
    qmSubMatrixRef& setAddEq(const qmSubMatrixRef& a);
    qmSubMatrixRef& setMultiply(const qmSubMatrixRef& a, const qmSubMatrixRef& b);
    qmSubMatrixRef& setMultiplyT(const qmSubMatrixRef& a, const qmSubMatrixRef& b);
    // Inverts through a temporary matrix; a singular block is reported as by
    // qmMatrixRef::setInvert and this receives an unchanged copy of from.
    qmSubMatrixRef& setInvert(const qmSubMatrixRef& from);
    qmSubMatrixRef& setInvertEq();
    qmSubMatrixRef& setScaleEq(real s);
    qmSubMatrixRef& setConst(real s);
    qmSubMatrixRef& setDiagonal(real s);

    // A header line "e= <count>, w= <width>, a= <address>", then per row
    // " v" per element and sep (nothing when sep is null).
    std::ostream& print(std::ostream& os, const char* sep) const;
    std::istream& scan(std::istream& is);
    std::ostream& write(std::ostream& os) const;
    std::istream& read(std::istream& is);
};

std::ostream& operator<<(std::ostream& os, const qmSubMatrixRef& sm);
std::istream& operator>>(std::istream& is, qmSubMatrixRef& sm);
