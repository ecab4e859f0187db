/*
 * Gives a quaternion its own four elements, so the constructors and assignments here move values
 * into storage and never take over the source's array.
 */
#include "DivozAdor/qmUnitQuaternion.h"

qmUnitQuaternion::qmUnitQuaternion() : qmUnitQuaternionRef(storage) { setIdentity(); }

qmUnitQuaternion::qmUnitQuaternion(real w, real x, real y, real z) : qmUnitQuaternionRef(storage) {
    storage[0] = w;
    storage[1] = x;
    storage[2] = y;
    storage[3] = z;
}

qmUnitQuaternion::qmUnitQuaternion(const qmUnitQuaternion& q) : qmUnitQuaternionRef(storage) {
    for (int i = 0; i < 4; i++) storage[i] = q.array[i];
}

qmUnitQuaternion::qmUnitQuaternion(const qmUnitQuaternionRef& q) : qmUnitQuaternionRef(storage) {
    for (int i = 0; i < 4; i++) storage[i] = q.array[i];
}

qmUnitQuaternion& qmUnitQuaternion::operator=(const qmUnitQuaternion& q) {
    // The cast picks the overload below; without it this operator would call itself forever.
    return *this = static_cast<const qmUnitQuaternionRef&>(q);
}

qmUnitQuaternion& qmUnitQuaternion::operator=(const qmUnitQuaternionRef& q) {
    // Values, not binding: the view must keep designating the own storage.
    const real copy[4] = {q.array[0], q.array[1], q.array[2], q.array[3]};
    // Undoes any earlier rebinding of the view, so it is back on storage.
    array = storage;
    elementCount = 4;
    for (int i = 0; i < 4; i++) storage[i] = copy[i];
    return *this;
}
