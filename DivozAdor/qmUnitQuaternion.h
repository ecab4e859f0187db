// qmUnitQuaternion: a qmUnitQuaternionRef over its own four elements.
// Copies (construction and assignment from a quaternion) copy the values into
// the own storage; the view always designates `storage`.
#pragma once

#include "DivozAdor/qmUnitQuaternionRef.h"

class qmUnitQuaternion : public qmUnitQuaternionRef {
  public:
    real storage[4];

    // The identity.
    qmUnitQuaternion();
    qmUnitQuaternion(real w, real x, real y, real z);
    qmUnitQuaternion(const qmUnitQuaternion& q);
    explicit qmUnitQuaternion(const qmUnitQuaternionRef& q);
    qmUnitQuaternion& operator=(const qmUnitQuaternion& q);
    qmUnitQuaternion& operator=(const qmUnitQuaternionRef& q);
};
