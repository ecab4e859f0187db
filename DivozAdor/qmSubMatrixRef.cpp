/*
 * Does block arithmetic, inversion and text or binary transfer directly in a parent matrix's
 * storage, leaving the elements between block rows untouched. Fills, scaling and transfers to or
 * from flat arrays go through forEach, products through the shared strided loop, and inversion
 * through a contiguous temporary. Sums and products do not test shapes, so the caller must supply
 * operands that fit.
 */
#include "DivozAdor/qmSubMatrixRef.h"

#include <istream>
#include <ostream>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmStridedProduct.h"
#include "DivozAdor/qmVectorRef.h"

qmSubMatrixRef::qmSubMatrixRef(const qmMatrixRef& m, int h, int w, int r, int c) {
    // A defaulted size is the parent's full extent, not what remains after r or c, so the matching
    // offset has to be 0.
    if (h <= 0) h = m.getHeight();
    if (w <= 0) w = m.width;
    elementCount = h * w;
    width = w;
    rowSkip = m.width - w;
    array = m.array + r * m.width + c;
}

// Visits the block row by row: f(element, k) with k the row-major index.
template <typename F>
static void forEach(const qmSubMatrixRef& sm, F f) {
    const int h = sm.getHeight();
    real* p = sm.array;
    int k = 0;
    // The inner loop moves p by width, so adding rowSkip lands on the next block row: width 3 and
    // skip 2 step 5 in all.
    for (int r = 0; r < h; r++, p += sm.rowSkip)
        for (int c = 0; c < sm.width; c++, p++, k++) f(*p, k);
}

qmSubMatrixRef& qmSubMatrixRef::copy(const qmSubMatrixRef& sm) {
    qmAssert(elementCount == sm.elementCount);
    const int h = getHeight();
    // Elements pair up by row-major index, so shapes may differ if the counts agree: copying 2 x 3
    // into 3 x 2, element (2, 0) has k = 4 and takes sm(1, 1).
    for (int r = 0, k = 0; r < h; r++)
        for (int c = 0; c < width; c++, k++) (*this)(r, c) = sm(k / sm.width, k % sm.width);
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setData(const real* p) {
    forEach(*this, [p](real& e, int k) { e = p[k]; });
    return *this;
}

void qmSubMatrixRef::getData(real* p) const {
    forEach(*this, [p](real& e, int k) { p[k] = e; });
}

qmSubMatrixRef& qmSubMatrixRef::setAdd(const qmSubMatrixRef& a, const qmSubMatrixRef& b) {
    const int h = getHeight();
    for (int r = 0; r < h; r++)
        for (int c = 0; c < width; c++) (*this)(r, c) = a(r, c) + b(r, c);
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setSubtract(const qmSubMatrixRef& a, const qmSubMatrixRef& b) {
    const int h = getHeight();
    for (int r = 0; r < h; r++)
        for (int c = 0; c < width; c++) (*this)(r, c) = a(r, c) - b(r, c);
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setAddEq(const qmSubMatrixRef& a) {
    const int h = getHeight();
    for (int r = 0; r < h; r++)
        for (int c = 0; c < width; c++) (*this)(r, c) += a(r, c);
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setMultiply(const qmSubMatrixRef& a, const qmSubMatrixRef& b) {
    // Results are stored while a and b are still being read, so neither may overlap this block. b
    // needs a.width rows.
    qmStridedProduct(array, width + rowSkip, getHeight(), width, a.width,
                     {a.array, a.width + a.rowSkip, 1}, {b.array, b.width + b.rowSkip, 1});
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setMultiplyT(const qmSubMatrixRef& a, const qmSubMatrixRef& b) {
    // Swapping b's strides makes at(k, j) read b(j, k), the transpose without a copy; b therefore
    // needs a.width columns.
    qmStridedProduct(array, width + rowSkip, getHeight(), width, a.width,
                     {a.array, a.width + a.rowSkip, 1}, {b.array, 1, b.width + b.rowSkip});
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setInvert(const qmSubMatrixRef& from) {
    qmAssert(getWidth() == from.getWidth() && getHeight() == from.getHeight() &&
             getWidth() == getHeight());
    // The temporary packs the block without gaps, and since from is read in full before setData
    // writes, from may be this block, as in setInvertEq.
    qmMatrix m(from.getHeight(), from.width);
    from.getData(m.array);
    m.setInvertEq();
    setData(m.array);
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setInvertEq() { return setInvert(*this); }

qmSubMatrixRef& qmSubMatrixRef::setScaleEq(real s) {
    forEach(*this, [s](real& e, int) { e *= s; });
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setConst(real s) {
    forEach(*this, [s](real& e, int) { e = s; });
    return *this;
}

qmSubMatrixRef& qmSubMatrixRef::setDiagonal(real s) {
    setConst(0);
    const int h = getHeight();
    // A non-square block has a shorter diagonal: 4 x 2 gets two elements.
    const int n = h < width ? h : width;
    for (int i = 0; i < n; i++) (*this)(i, i) = s;
    return *this;
}

std::ostream& qmSubMatrixRef::print(std::ostream& os, const char* sep) const {
    os << "e= " << elementCount << ", w= " << width << ", a= " << static_cast<const void*>(array)
       << std::endl;
    const int h = getHeight();
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < width; c++) os << " " << (*this)(r, c);
        if (sep) os << sep;
    }
    return os;
}

std::istream& qmSubMatrixRef::scan(std::istream& is) {
    forEach(*this, [&is](real& e, int) { is >> e; });
    return is;
}

// Row by row, each row in the contiguous vector format.
std::ostream& qmSubMatrixRef::write(std::ostream& os) const {
    const int h = getHeight();
    // Block rows need not be adjacent in storage, so each goes out separately; a failed stream
    // ends the loop.
    for (int r = 0; r < h && os; r++) qmVectorRef(width, array + r * (width + rowSkip)).write(os);
    return os;
}

std::istream& qmSubMatrixRef::read(std::istream& is) {
    const int h = getHeight();
    for (int r = 0; r < h && is; r++) qmVectorRef(width, array + r * (width + rowSkip)).read(is);
    return is;
}

std::ostream& operator<<(std::ostream& os, const qmSubMatrixRef& sm) { return sm.print(os, "\n"); }

std::istream& operator>>(std::istream& is, qmSubMatrixRef& sm) { return sm.scan(is); }
