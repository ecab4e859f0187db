// qmUnitQuaternionRef: a 4-vector view (w, x, y, z), scalar part first,
// standing for the rotation by 2 atan2(|(x, y, z)|, w) about (x, y, z).
// Every vector operation applies to it as to a 4-vector.
//
// Conventions: the rotation matrix rotates column vectors (m * v), and
// q1 (x) q2 corresponds to m1 * m2. set(m) always returns w >= 0.
#pragma once

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

class qmUnitQuaternionRef : public qmVectorRef {
  public:
    qmUnitQuaternionRef() = default;
    explicit qmUnitQuaternionRef(real* p) : qmVectorRef(4, p) {}
    qmUnitQuaternionRef(const qmUnitQuaternionRef& q) = default;
    qmUnitQuaternionRef& operator=(const qmUnitQuaternionRef& q) = default;

    // Binds the view to the four values at p.
    qmUnitQuaternionRef& set(real* p);

    qmUnitQuaternionRef& setIdentity();
    // this = a (x) b; this may be a or b.
    qmUnitQuaternionRef& setMultiply(const qmUnitQuaternionRef& a, const qmUnitQuaternionRef& b);
    // The conjugate, the inverse of a unit quaternion.
    qmUnitQuaternionRef& setInvert(const qmUnitQuaternionRef& q);
    // this = a (x) b^-1.
    qmUnitQuaternionRef& setSubtract(const qmUnitQuaternionRef& a, const qmUnitQuaternionRef& b);
    // Unit length; the identity when the norm is below 1e-8.
    qmUnitQuaternionRef& setNormal();
    // Rotation angle in [0, 2 pi].
    real getAngle() const;
    // m must be 3 x 3.
    qmMatrixRef& getRotationMatrix(qmMatrixRef& m) const;
    // The quaternion (w >= 0) of the 3 x 3 rotation matrix m. Uses one
    // file-wide working matrix: not for two threads at once.
    qmUnitQuaternionRef& set(const qmMatrixRef& m);
    // q rotated further, in its own frame, by the small angles v (radians
    // about x, y, z, each clamped to +-0.35); renormalised.
    qmUnitQuaternionRef& setAddAngles(const qmUnitQuaternionRef& q, const qmVectorRef& v);
};
