/*
 * Composes, inverts, normalises and updates rotations held as four reals, scalar part first, and
 * converts them to and from 3 x 3 matrices. Products run through one local multiply that finishes
 * reading before it writes, so a result may land in an operand. Inversion by conjugation and the
 * rotation matrix formulas hold only for unit length, which setNormal and setAddAngles restore.
 */
#include "DivozAdor/qmUnitQuaternionRef.h"

#include <cmath>

#include "DivozAdor/qmMatrix.h"

namespace {

// Small-angle updates are only trusted up to about 20 degrees.
real clamp(real angle) {
    const real limit = real(0.35);
    if (angle > limit) return limit;
    if (angle < -limit) return -limit;
    return angle;
}

// r = a (x) b; everything is read before r is written.
void multiply(const real* a, const real* b, real* r) {
    // Hamilton product, so the order matters: i times j gives k, j times i gives -k.
    const real w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    const real x = a[1] * b[0] + a[0] * b[1] - a[3] * b[2] + a[2] * b[3];
    const real y = a[2] * b[0] + a[3] * b[1] + a[0] * b[2] - a[1] * b[3];
    const real z = a[3] * b[0] - a[2] * b[1] + a[1] * b[2] + a[0] * b[3];
    r[0] = w;
    r[1] = x;
    r[2] = y;
    r[3] = z;
}

}  // namespace

qmUnitQuaternionRef& qmUnitQuaternionRef::set(real* p) {
    qmVectorRef::set(4, p);
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setIdentity() {
    array[0] = 1;
    array[1] = 0;
    array[2] = 0;
    array[3] = 0;
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setMultiply(const qmUnitQuaternionRef& a,
                                                      const qmUnitQuaternionRef& b) {
    multiply(a.array, b.array, array);
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setInvert(const qmUnitQuaternionRef& q) {
    array[0] = q.array[0];
    array[1] = -q.array[1];
    array[2] = -q.array[2];
    array[3] = -q.array[3];
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setSubtract(const qmUnitQuaternionRef& a,
                                                      const qmUnitQuaternionRef& b) {
    // For unit b the conjugate is the inverse, so result (x) b gives a back.
    const real conjugate[4] = {b.array[0], -b.array[1], -b.array[2], -b.array[3]};
    multiply(a.array, conjugate, array);
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setNormal() {
    const real* q = array;
    const real norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Too short to carry a direction; dividing would magnify rounding noise or give NaN.
    if (norm < 1e-8) return setIdentity();
    for (int i = 0; i < 4; i++) array[i] /= norm;
    return *this;
}

real qmUnitQuaternionRef::getAngle() const {
    const real* q = array;
    // The root is never negative, so the result runs from 0 to 2 pi. q and -q, though the same
    // rotation, can differ here: (1, 0, 0, 0) gives 0, its negative 2 pi.
    return 2 * std::atan2(std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]), q[0]);
}

qmMatrixRef& qmUnitQuaternionRef::getRotationMatrix(qmMatrixRef& m) const {
    const real w = array[0], x = array[1], y = array[2], z = array[3];
    real* r = m.array;
    // Writes nine consecutive elements, so m must be 3 x 3. A quarter turn about z has w = z =
    // 0.7071, giving r[1] = -1 and r[3] = 1: x is carried onto y.
    r[0] = 1 - 2 * (y * y + z * z);
    r[1] = -2 * (w * z - x * y);
    r[2] = 2 * (w * y + x * z);
    r[3] = 2 * (w * z + x * y);
    r[4] = 1 - 2 * (x * x + z * z);
    r[5] = -2 * (w * x - y * z);
    r[6] = -2 * (w * y - x * z);
    r[7] = 2 * (w * x + y * z);
    r[8] = 1 - 2 * (x * x + y * y);
    return m;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::set(const qmMatrixRef& m) {
    // File-wide working copy: makes this operation non-re-entrant, like the
    // rest of the library's per-call scratch.
    static real workStorage[9];
    static qmMatrixRef work(3, 3, workStorage);
    work.copy(m);
    const real* a = work.array;
    const real m00 = a[0], m01 = a[1], m02 = a[2];
    const real m10 = a[3], m11 = a[4], m12 = a[5];
    const real m20 = a[6], m21 = a[7], m22 = a[8];

    // Each candidate is one squared component; the largest gives the best
    // conditioned divisor for the other three.
    const real t[4] = {(1 + m00 + m11 + m22) / 4, (1 + m00 - m11 - m22) / 4,
                       (1 - m00 + m11 - m22) / 4, (1 - m00 - m11 + m22) / 4};
    int k = 0;
    real max = 0;
    for (int i = 0; i < 4; i++)
        if (t[i] > max) {
            max = t[i];
            k = i;
        }
    real q[4];
    q[k] = std::sqrt(t[k]);
    // The entries of t sum to 1, so the largest is at least 1/4 and d at least 2, well away from
    // zero. A half turn about x gives t = 0, 1, 0, 0 and takes case 1.
    const real d = 4 * q[k];
    switch (k) {
        case 0:
            // For a rotation m21 - m12 is 4wx, so dividing by 4w leaves x; the other cases use the
            // same sums and differences.
            q[1] = (m21 - m12) / d;
            q[2] = (m02 - m20) / d;
            q[3] = (m10 - m01) / d;
            break;
        case 1:
            q[0] = (m21 - m12) / d;
            q[2] = (m01 + m10) / d;
            q[3] = (m02 + m20) / d;
            break;
        case 2:
            q[0] = (m02 - m20) / d;
            q[1] = (m01 + m10) / d;
            q[3] = (m12 + m21) / d;
            break;
        default:
            q[0] = (m10 - m01) / d;
            q[1] = (m02 + m20) / d;
            q[2] = (m12 + m21) / d;
            break;
    }
    // q and -q are the same rotation; keep the scalar part non-negative.
    const real sign = q[0] < 0 ? -1 : 1;
    for (int i = 0; i < 4; i++) array[i] = sign * q[i];
    return *this;
}

qmUnitQuaternionRef& qmUnitQuaternionRef::setAddAngles(const qmUnitQuaternionRef& q,
                                                       const qmVectorRef& v) {
    const real c[4] = {q.array[0], q.array[1], q.array[2], q.array[3]};
    real d[4];
    // Half the angle stands in for its sine. At 0.2 about x, d[1] = 0.1 and d[0] = sqrt(0.99),
    // about 0.995.
    d[1] = clamp(v.array[0]) / 2;
    d[2] = clamp(v.array[1]) / 2;
    d[3] = clamp(v.array[2]) / 2;
    // After clamping, the squares total at most 3 * 0.175^2, about 0.092, so the root's argument
    // stays above 0.9.
    d[0] = std::sqrt(std::fabs(1 - d[1] * d[1] - d[2] * d[2] - d[3] * d[3]));
    // The increment acts in the rotated frame: on the right.
    multiply(c, d, array);
    const real* r = array;
    // Takes out rounding error, which repeated updates would otherwise accumulate.
    const real norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (int i = 0; i < 4; i++) array[i] /= norm;
    return *this;
}
