/*
 * Implements the arithmetic, comparison and stream input and output of a vector view. Each
 * operation works directly on the elements the view designates, after its assertions, where it has
 * them, have checked the lengths, and nothing is resized, so the caller must bind storage of the
 * right length beforehand. The modifying operations return the view itself, so calls can be
 * chained. The matrix products walk a qmMatrixRef row by row through its flat array, and the
 * stream operators at the end forward to print and scan.
 */
#include "DivozAdor/qmVectorRef.h"

#include <istream>
#include <ostream>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmMatrixRef.h"

// Writes values through to the bound storage, unlike operator=, which only rebinds the view. An
// empty view fails the assertion, even when both sides are empty.
qmVectorRef& qmVectorRef::copy(const qmVectorRef& vr) {
    qmAssert(elementCount && elementCount == vr.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = vr.array[i];
    return *this;
}

// The length comes from this view alone: p must supply elementCount readable reals, and p itself
// is not checked.
qmVectorRef& qmVectorRef::setData(const real* p) {
    qmAssert(elementCount > 0);
    // clang-format off
    qmAssert(array != (real *) 0);
    // clang-format on
    for (int i = 0; i < elementCount; i++) array[i] = p[i];
    return *this;
}

void qmVectorRef::getData(real* p) const {
    qmAssert(elementCount > 0);
    // clang-format off
    qmAssert(array != (real *) 0);
    // clang-format on
    for (int i = 0; i < elementCount; i++) p[i] = array[i];
}

qmVectorRef& qmVectorRef::setAdd(const qmVectorRef& a, const qmVectorRef& b) {
    qmAssert(elementCount > 0);
    qmAssert(elementCount == a.elementCount);
    qmAssert(a.elementCount == b.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = a.array[i] + b.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setSubtract(const qmVectorRef& a, const qmVectorRef& b) {
    qmAssert(elementCount > 0);
    qmAssert(elementCount == a.elementCount);
    qmAssert(a.elementCount == b.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = a.array[i] - b.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setNegate(const qmVectorRef& v) {
    qmAssert(elementCount > 0 && elementCount == v.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = -v.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setShift(real s, const qmVectorRef& v) {
    qmAssert(elementCount > 0 && elementCount == v.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = s + v.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setScale(real s, const qmVectorRef& v) {
    qmAssert(elementCount > 0 && elementCount == v.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] = s * v.array[i];
    return *this;
}

// Accumulates into the present contents, so they must be initialised: with s = 2, (1, 1) and v =
// (3, 4) become (7, 9).
qmVectorRef& qmVectorRef::setScaleAddEq(real s, const qmVectorRef& v) {
    qmAssert(elementCount > 0 && elementCount == v.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] += s * v.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setAddEq(const qmVectorRef& op) {
    qmAssert(elementCount > 0);
    qmAssert(elementCount == op.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] += op.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setSubtractEq(const qmVectorRef& op) {
    qmAssert(elementCount > 0);
    qmAssert(elementCount == op.elementCount);
    for (int i = 0; i < elementCount; i++) array[i] -= op.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setNegateEq() {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] = -array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setShiftEq(real s) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] += s;
    return *this;
}

qmVectorRef& qmVectorRef::setScaleEq(real s) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] *= s;
    return *this;
}

qmVectorRef& qmVectorRef::setConst(real s) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) array[i] = s;
    return *this;
}

qmVectorRef& qmVectorRef::setAbsolute() {
    qmAssert(elementCount > 0);
    // Only values below zero change: -0.0 stays -0.0.
    for (int i = 0; i < elementCount; i++)
        if (array[i] < 0) array[i] = -array[i];
    return *this;
}

// Multiplies element by element, which is not the inner product: (2, 3) and (4, 5) give (8, 15).
// Three empty views pass the assertion and nothing is written.
qmVectorRef& qmVectorRef::setVectorScale(const qmVectorRef& a, const qmVectorRef& b) {
    qmAssert(getLength() == a.getLength() && a.getLength() == b.getLength());
    for (int i = 0; i < elementCount; i++) array[i] = a.array[i] * b.array[i];
    return *this;
}

qmVectorRef& qmVectorRef::setMultiply(const qmMatrixRef& m, const qmVectorRef& v) {
    // Together the two conditions fix the result length to the matrix height: a matrix of width 3
    // with 6 elements needs a v of length 3 and a result of length 2.
    qmAssert(v.getLength() == m.getWidth() && v.getLength() * getLength() == m.getElementCount());
    // The sum is kept in a register; every partial sum is rounded to real as
    // it would be in the destination element, so the values are the same.
    const int w = m.width;
    const real* row = m.array;
    for (int i = 0; i < elementCount; i++, row += w) {
        real sum = 0;
        for (int j = 0; j < w; j++) sum += row[j] * v.array[j];
        array[i] = sum;
    }
    return *this;
}

qmVectorRef& qmVectorRef::setTMultiply(const qmMatrixRef& m, const qmVectorRef& v) {
    qmAssert(getLength() == m.getWidth() && v.getLength() * getLength() == m.getElementCount());
    const int w = m.width;
    const int h = v.elementCount;
    for (int i = 0; i < elementCount; i++) {
        real sum = 0;
        // Stepping k by one row moves w elements on, so this reads column i of m. With w = 3 and i
        // = 1 it takes elements 1, 4, 7 and so on.
        for (int k = 0; k < h; k++) sum += m.array[k * w + i] * v.array[k];
        array[i] = sum;
    }
    return *this;
}

qmVectorRef& qmVectorRef::setCross(const qmVectorRef& a, const qmVectorRef& b) {
    // clang-format off
    qmAssert(3==elementCount && 3==a.elementCount && 3==b.elementCount);
    // clang-format on
    array[0] = a.array[1] * b.array[2] - a.array[2] * b.array[1];
    // Reads element 0 of both operands after array[0] has been written, which is why the result
    // must not be an operand.
    array[1] = a.array[2] * b.array[0] - a.array[0] * b.array[2];
    array[2] = a.array[0] * b.array[1] - a.array[1] * b.array[0];
    return *this;
}

real qmVectorRef::getInnerProduct(const qmVectorRef& op) const {
    qmAssert(elementCount > 0);
    qmAssert(elementCount == op.elementCount);
    // Accumulates in real, so rounding follows the precision of the build and the order of the
    // elements.
    real sum = 0;
    for (int i = 0; i < elementCount; i++) sum += array[i] * op.array[i];
    return sum;
}

// A NaN element makes a vector unequal even to itself, while -0.0 equals 0.0. Two empty views
// compare equal.
int qmVectorRef::operator==(const qmVectorRef& vr) const {
    if (elementCount != vr.elementCount) return 0;
    for (int i = 0; i < elementCount; i++)
        if (!(array[i] == vr.array[i])) return 0;
    return 1;
}

std::ostream& qmVectorRef::print(std::ostream& os) const {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) os << " " << array[i];
    return os;
}

// Extraction skips white space, so the text from print can be read back, given a view already of
// the right length. After a failed extraction the later ones store nothing; the caller has to test
// the stream.
std::istream& qmVectorRef::scan(std::istream& is) {
    qmAssert(elementCount > 0);
    for (int i = 0; i < elementCount; i++) is >> array[i];
    return is;
}

// Stores neither the length nor the element size: the reader needs a view of equal length and a
// build with the same real. An empty view writes zero bytes.
std::ostream& qmVectorRef::write(std::ostream& os) const {
    os.write(reinterpret_cast<const char*>(array),
             static_cast<std::streamsize>(elementCount * sizeof(real)));
    return os;
}

// A short input sets the stream's fail state and leaves the remaining elements as they were, so
// the caller must test the stream.
std::istream& qmVectorRef::read(std::istream& is) {
    is.read(reinterpret_cast<char*>(array),
            static_cast<std::streamsize>(elementCount * sizeof(real)));
    return is;
}

std::ostream& operator<<(std::ostream& os, const qmVectorRef& vr) { return vr.print(os); }

std::istream& operator>>(std::istream& is, qmVectorRef& vr) { return vr.scan(is); }
