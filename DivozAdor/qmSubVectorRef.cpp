/*
 * Runs element-wise arithmetic, a matrix-vector product, comparison and text transfer over spaced
 * elements in place. Access goes through operator[], which applies each view's own spacing, so
 * views with different skips can be combined. This view's elementCount sets the loop length, and
 * an empty view is left alone.
 */
#include "DivozAdor/qmSubVectorRef.h"

#include <istream>
#include <ostream>

#include "DivozAdor/qmSubMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"

qmSubVectorRef::qmSubVectorRef(const qmVectorRef& v)
    : array(v.array), elementCount(v.elementCount), elementSkip(0) {}

qmSubVectorRef& qmSubVectorRef::copy(const qmSubVectorRef& sv) {
    // Runs upward, so with overlapping storage an element may be overwritten before it is read:
    // copying elements 0..2 onto 1..3 spreads element 0.
    for (int i = 0; i < elementCount; i++) (*this)[i] = sv[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setData(const real* p) {
    for (int i = 0; i < elementCount; i++) (*this)[i] = p[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setAdd(const qmSubVectorRef& a, const qmSubVectorRef& b) {
    for (int i = 0; i < elementCount; i++) (*this)[i] = a[i] + b[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setSubtract(const qmSubVectorRef& a, const qmSubVectorRef& b) {
    for (int i = 0; i < elementCount; i++) (*this)[i] = a[i] - b[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setMultiply(const qmSubMatrixRef& m, const qmSubVectorRef& v) {
    const int w = m.width;
    // Each sum is stored before the next row reads v again, so v must not share storage with this
    // view. m needs at least elementCount rows and v at least m.width elements.
    for (int i = 0; i < elementCount; i++) {
        real sum = 0;
        for (int j = 0; j < w; j++) sum += m(i, j) * v[j];
        (*this)[i] = sum;
    }
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setAddEq(const qmSubVectorRef& op) {
    for (int i = 0; i < elementCount; i++) (*this)[i] += op[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setSubtractEq(const qmSubVectorRef& op) {
    for (int i = 0; i < elementCount; i++) (*this)[i] -= op[i];
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setShiftEq(real s) {
    for (int i = 0; i < elementCount; i++) (*this)[i] += s;
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setScaleEq(real s) {
    for (int i = 0; i < elementCount; i++) (*this)[i] *= s;
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setConst(real s) {
    for (int i = 0; i < elementCount; i++) (*this)[i] = s;
    return *this;
}

qmSubVectorRef& qmSubVectorRef::setAbsolute() {
    // -0 and NaN both fail the < 0 test and stay as they are.
    for (int i = 0; i < elementCount; i++)
        if ((*this)[i] < 0) (*this)[i] = -(*this)[i];
    return *this;
}

real qmSubVectorRef::getInnerProduct(const qmSubVectorRef& op) const {
    real sum = 0;
    for (int i = 0; i < elementCount; i++) sum += (*this)[i] * op[i];
    return sum;
}

int qmSubVectorRef::operator==(const qmSubVectorRef& op) const {
    // Only this view's length counts: a longer op with the same leading elements compares equal. A
    // NaN reached by the loop gives 0.
    for (int i = 0; i < elementCount; i++)
        if (!((*this)[i] == op[i])) return 0;
    return 1;
}

std::ostream& qmSubVectorRef::print(std::ostream& os) const {
    for (int i = 0; i < elementCount; i++) os << " " << (*this)[i];
    return os;
}

std::istream& qmSubVectorRef::scan(std::istream& is) {
    // After a failed extraction the remaining ones do nothing, leaving those elements unchanged.
    for (int i = 0; i < elementCount; i++) is >> (*this)[i];
    return is;
}

std::ostream& operator<<(std::ostream& os, const qmSubVectorRef& sv) { return sv.print(os); }

std::istream& operator>>(std::istream& is, qmSubVectorRef& sv) { return sv.scan(is); }
