/*
 * Implements matrix arithmetic, products, inversion, determinants and stream access on a row-major
 * block that the view points at. Operations write their result into the current matrix, which must
 * already have the right shape; assertions check this in most of them, and nothing here resizes
 * the target. Products go to one strided kernel, inversion to the LU code, larger determinants to
 * the eigenvalue code, and text or binary transfer to a vector view of the same elements. Most
 * setters return the matrix itself so that calls can be chained.
 */
#include "DivozAdor/qmMatrixRef.h"

#include <iostream>
#include <istream>
#include <ostream>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmEigenStructure.h"
#include "DivozAdor/qmLUCore.h"
#include "DivozAdor/qmLUDecomposition.h"
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmStridedProduct.h"
#include "DivozAdor/qmVector.h"

// Binds the view to a without copying the elements, so later writes through the matrix change the
// caller's array.
qmMatrixRef& qmMatrixRef::set(int h, int w, real* a) {
    qmAssert(h > 0 && w > 0 && a);
    elementCount = h * w;
    width = w;
    array = a;
    return *this;
}

// Copies values into the storage already bound, unlike set(), which changes the binding. The
// shapes must match; an equal count alone is not enough.
qmMatrixRef& qmMatrixRef::copy(const qmMatrixRef& mr) {
    qmAssert(elementCount && elementCount == mr.elementCount && width == mr.width);
    for (int i = 0; i < elementCount; i++) array[i] = mr.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setData(const real* p) {
    // clang-format off
    qmAssert(p != (real *) 0);
    // clang-format on
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] = p[i];
    return *this;
}

void qmMatrixRef::getData(real* p) const {
    // clang-format off
    qmAssert(p != (real *) 0);
    // clang-format on
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) p[i] = array[i];
}

// Each element depends only on the same position in a and b, so either operand may be this matrix.
// The same holds for the other element-wise setters below.
qmMatrixRef& qmMatrixRef::setAdd(const qmMatrixRef& a, const qmMatrixRef& b) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width &&
             elementCount == b.elementCount && width == b.width);
    for (int i = 0; i < elementCount; i++) array[i] = a.array[i] + b.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setSubtract(const qmMatrixRef& a, const qmMatrixRef& b) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width &&
             elementCount == b.elementCount && width == b.width);
    for (int i = 0; i < elementCount; i++) array[i] = a.array[i] - b.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setNegate(const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] = -a.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setShift(real s, const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] = s + a.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setScale(real s, const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] = s * a.array[i];
    return *this;
}

// Accumulates: this += s * a. Passing this matrix as a is fine and multiplies it by 1 + s.
qmMatrixRef& qmMatrixRef::setScaleAddEq(real s, const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] += s * a.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setAddEq(const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] += a.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setSubtractEq(const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width == a.width);
    for (int i = 0; i < elementCount; i++) array[i] -= a.array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setNegateEq() {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] = -array[i];
    return *this;
}

qmMatrixRef& qmMatrixRef::setScaleEq(real s) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] *= s;
    return *this;
}

qmMatrixRef& qmMatrixRef::setConst(real s) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] = s;
    return *this;
}

qmMatrixRef& qmMatrixRef::setDiagonal(real s) {
    qmAssert(elementCount > 0);
    const int h = getHeight();
    // A matrix that is not square gets only as many diagonal entries as its shorter side. For 2 x
    // 3, n = 2 and the elements at 0 and 4 are set.
    const int n = h < width ? h : width;
    for (int i = 0; i < elementCount; i++) array[i] = 0;
    for (int i = 0; i < n; i++) array[i * width + i] = s;
    return *this;
}

// Writes width diagonal entries, so the matrix needs at least as many rows as columns. The
// elements are zeroed before vr is read, so vr must not view this matrix.
qmMatrixRef& qmMatrixRef::setDiagonal(const qmVectorRef& vr) {
    qmAssert(elementCount > 0 && width == vr.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = 0;
    for (int i = 0; i < width; i++) array[i * width + i] = vr.array[i];
    return *this;
}

// vr is a const reference, but that protects only the view: the elements it points at are
// overwritten.
void qmMatrixRef::getDiagonal(const qmVectorRef& vr) const {
    qmAssert(elementCount > 0 && width == vr.elementCount);
    for (int i = 0; i < width; i++) vr.array[i] = array[i * width + i];
}

// Multiplies row i by v[i], which is the product diag(v) * m without building the diagonal matrix.
// m may be this matrix.
qmMatrixRef& qmMatrixRef::setVectorScale(const qmVectorRef& v, const qmMatrixRef& m) {
    qmAssert(elementCount > 0 && getHeight() == v.getLength() && elementCount == m.elementCount &&
             width == m.width);
    const int h = getHeight();
    for (int i = 0; i < h; i++)
        for (int j = 0; j < width; j++) array[i * width + j] = v.array[i] * m.array[i * width + j];
    return *this;
}

qmMatrixRef& qmMatrixRef::setMultiply(const qmMatrixRef& a, const qmMatrixRef& b) {
    // The last two conditions compare shapes without dividing: b must have a.width rows, and a as
    // many rows as this. For a 2 x 4 times b 4 x 3 into 2 x 3, 4 * 3 == 12 and 6 * 4 == 8 * 3.
    qmAssert(elementCount > 0 && width == b.width && a.width * b.width == b.elementCount &&
             elementCount * a.width == a.elementCount * width);
    qmStridedProduct(array, width, getHeight(), width, a.width, {a.array, a.width, 1},
                     {b.array, b.width, 1});
    return *this;
}

// Computes a * transpose(b). The two steps given for b are swapped relative to setMultiply, so b
// is walked down its columns and no transposed copy is needed. The shared inner size is the width
// of both operands.
qmMatrixRef& qmMatrixRef::setMultiplyT(const qmMatrixRef& a, const qmMatrixRef& b) {
    qmAssert(elementCount > 0 && width > 0 && a.width > 0 && b.width > 0 &&
             getHeight() == a.getHeight() && width == b.getHeight() && a.width == b.width);
    qmStridedProduct(array, width, getHeight(), width, a.width, {a.array, a.width, 1},
                     {b.array, 1, b.width});
    return *this;
}

// Computes transpose(a) * b. Here a has its steps swapped, and the inner size is the common height
// of the operands.
qmMatrixRef& qmMatrixRef::setTMultiply(const qmMatrixRef& a, const qmMatrixRef& b) {
    qmAssert(elementCount > 0 && width > 0 && a.width > 0 && b.width > 0 &&
             getHeight() == a.width && width == b.width && a.getHeight() == b.getHeight());
    qmStridedProduct(array, width, getHeight(), width, a.getHeight(), {a.array, 1, a.width},
                     {b.array, b.width, 1});
    return *this;
}

// Computes a * inverse(b). The inverse goes into a temporary of b's shape, so b itself is not
// modified by the inversion.
qmMatrixRef& qmMatrixRef::setDivide(const qmMatrixRef& a, const qmMatrixRef& b) {
    qmMatrix inverse;
    if (b.width > 0 && b.elementCount > 0) inverse.set(b.getHeight(), b.width);
    // An empty b fails setInvert's precondition below. A singular b leaves this unchanged, as
    // setInvert does, instead of multiplying by an unset temporary.
    if (inverse.setInvertCheck(b)) {
        // setInvertCheck reports only through its result, so the message is written here, with the
        // same text that setInvert uses.
        std::cerr << "qmMatrixRef::setInvert: singular inversion (aborted)" << std::endl;
        return *this;
    }
    return setMultiply(a, inverse);
}

// Element (r, c) comes from a's (c, r): with a of 2 x 3, this is 3 x 2 and its element 2 takes a's
// element 1. a must not share this storage, because in place a 2 x 2 would overwrite element 1
// before reading it for element 2.
qmMatrixRef& qmMatrixRef::setTranspose(const qmMatrixRef& a) {
    qmAssert(elementCount > 0 && elementCount == a.elementCount && width * a.width == elementCount);
    const int h = getHeight();
    for (int r = 0; r < h; r++)
        for (int c = 0; c < width; c++) array[r * width + c] = a.array[c * a.width + r];
    return *this;
}

// Element (i, j) becomes v1[i] * v2[j], so v1 sets the number of rows and v2 the number of
// columns.
qmMatrixRef& qmMatrixRef::setOuterProduct(const qmVectorRef& v1, const qmVectorRef& v2) {
    qmAssert(elementCount > 0 && width == v2.getLength() && width * v1.getLength() == elementCount);
    const int h = v1.elementCount;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < width; j++) array[i * width + j] = v1.array[i] * v2.array[j];
    return *this;
}

// Adds s * v1 * transpose(v2) to the present contents, a rank-one update that needs no temporary
// matrix.
qmMatrixRef& qmMatrixRef::setAddScaledOuterProductEq(const qmVectorRef& v1, const qmVectorRef& v2,
                                                     real s) {
    qmAssert(elementCount > 0 && width == v2.getLength() && width * v1.getLength() == elementCount);
    const int h = v1.elementCount;
    for (int i = 0; i < h; i++)
        for (int j = 0; j < width; j++) array[i * width + j] += s * v1.array[i] * v2.array[j];
    return *this;
}

// The matrix is copied before anything is written, so from may be this.
// Small matrices are factorised on the stack; larger ones through a
// qmLUDecomposition. Both run the same steps and give the same values.
static int invertInto(const qmMatrixRef& from, qmMatrixRef& to) {
    int status =
        qmLUCore::invertSmall(from.array, from.width, to.array, qmLUDecomposition::SMALLFLOAT);
    // 0 and 1 are final answers; only -1, for a size above the stack limit, goes on to the heap
    // path.
    if (status >= 0) return status;
    qmLUDecomposition lu;
    // Returning before lu.invert leaves `to` as it was when the matrix is singular.
    if (lu.set(from)) return 1;
    lu.invert(to);
    return 0;
}

// A singular matrix leaves this unchanged and is reported only on standard error; a caller that
// must react to it needs setInvertCheck.
qmMatrixRef& qmMatrixRef::setInvert(const qmMatrixRef& from) {
    // clang-format off
    qmAssert(elementCount > 0 && elementCount == from.elementCount && width == from.width && width*width == elementCount);
    // clang-format on
    if (invertInto(from, *this))
        std::cerr << "qmMatrixRef::setInvert: singular inversion (aborted)" << std::endl;
    return *this;
}

// Works in place because the inversion factorises a copy and writes the result only after that has
// succeeded.
qmMatrixRef& qmMatrixRef::setInvertEq() { return setInvert(*this); }

// Returns 0 on success and 1 for a singular matrix, in which case this keeps its old values.
// Prints nothing.
int qmMatrixRef::setInvertCheck(const qmMatrixRef& from) {
    // clang-format off
    qmAssert(elementCount > 0 && elementCount == from.elementCount && width == from.width && width*width == elementCount);
    // clang-format on
    return invertInto(from, *this);
}

int qmMatrixRef::setInvertEqCheck() { return setInvertCheck(*this); }

// Sizes 1 to 3 are computed directly. From 4 up the result is the product of the eigenvalues, and
// since that routine reads only the diagonal and upper triangle, the matrix must be symmetric
// there. The decomposition works on copies, so this matrix is unchanged.
real qmMatrixRef::getDeterminant() const {
    if (width == 1) return array[0];
    if (width == 2) return getDeterminant2();
    if (width == 3) return getDeterminant3();
    // clang-format off
    qmAssert(elementCount == width*width);
    // clang-format on
    qmEigenStructure eigen(*this);
    real det = 1.0;
    for (int i = 0; i < width; i++) det *= eigen.eigenValues.array[i];
    return det;
}

real qmMatrixRef::getDeterminant2() const {
    qmAssert(width == 2 && elementCount == 4);
    const real* a = array;
    return a[0] * a[3] - a[1] * a[2];
}

// The middle term has its two products swapped, which absorbs the minus sign of the usual
// expansion, so the three terms are simply added.
real qmMatrixRef::getDeterminant3() const {
    qmAssert(width == 3 && elementCount == 9);
    const real* a = array;
    // Expansion along the first row.
    return a[0] * (a[4] * a[8] - a[5] * a[7]) + a[1] * (a[5] * a[6] - a[3] * a[8]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// Exact comparison with no tolerance. Matrices of different shape are unequal, and a NaN element
// makes a matrix unequal even to itself.
int qmMatrixRef::operator==(const qmMatrixRef& mr) const {
    if (elementCount != mr.elementCount || width != mr.width) return 0;
    for (int i = 0; i < elementCount; i++)
        if (!(array[i] == mr.array[i])) return 0;
    return 1;
}

// Returns one static view shared by all matrices: a second call rebinds it, so after getRow(0) and
// getRow(1) both references show row 1. Writes through it change the matrix. i is not tested.
qmVectorRef& qmMatrixRef::getRow(int i) const {
    static qmVectorRef row;
    row.set(width, array + i * width);
    return row;
}

// A column is not contiguous, so it is copied into one static vector that the next call
// overwrites. Changes to it do not reach the matrix; setColumn writes them back.
qmVectorRef& qmMatrixRef::getColumn(int i) const {
    static qmVector column;
    const int h = getHeight();
    column.set(h);
    for (int k = 0; k < h; k++) column.array[k] = array[k * width + i];
    return column;
}

// A temporary view of row i receives the values, so they land directly in this matrix's storage.
void qmMatrixRef::setRow(int i, const qmVectorRef& vr) {
    qmVectorRef row(width, array + i * width);
    row.copy(vr);
}

// Reads one element of v per row; neither the length of v nor i is tested here.
void qmMatrixRef::setColumn(int i, const qmVectorRef& v) {
    const int h = getHeight();
    for (int k = 0; k < h; k++) array[k * width + i] = v.array[k];
}

// Puts a space before each element and sep after each row; a null sep runs the rows together on
// one line. With "\n", rows (1, 2) and (3, 4) print as " 1 2" and " 3 4".
std::ostream& qmMatrixRef::print(std::ostream& os, const char* sep) const {
    qmAssert(elementCount > 0);
    const int h = getHeight();
    for (int r = 0; r < h; r++) {
        for (int c = 0; c < width; c++) os << " " << array[r * width + c];
        if (sep) os << sep;
    }
    return os;
}

// The elements are contiguous: the vector formats apply as they stand.
std::istream& qmMatrixRef::scan(std::istream& is) {
    qmAssert(elementCount > 0);
    return qmVectorRef(elementCount, array).scan(is);
}

// Hands over the elements and their count but not the width, so the shape has to be known to
// whoever reads the data back.
std::ostream& qmMatrixRef::write(std::ostream& os) const {
    return qmVectorRef(elementCount, array).write(os);
}

// Fills the elements already bound, so the matrix must have its final size before the call.
std::istream& qmMatrixRef::read(std::istream& is) {
    return qmVectorRef(elementCount, array).read(is);
}

std::ostream& operator<<(std::ostream& os, const qmMatrixRef& mr) { return mr.print(os, "\n"); }

// Extraction needs a matrix that already has a size, since scan asserts a positive element count.
std::istream& operator>>(std::istream& is, qmMatrixRef& mr) { return mr.scan(is); }
