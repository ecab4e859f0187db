/*
 * Derives the base class's left-to-right transform from two camera placements. A setter inverts
 * the given world-to-camera transform, stores it, and recomputes T, q and R at once, using
 * whatever placement the other camera has then.
 */
#include "qmComputeGeometry/cgTriangleStereo.h"

namespace {

// (t, q) = the inverse of the transform x -> R(q0..q3) x + p.
void storeInverse(real x, real y, real z, real q0, real q1, real q2, real q3, real* t, real* q) {
    // Conjugation inverts a rotation only for a unit quaternion.
    q[0] = q0;
    q[1] = -q1;
    q[2] = -q2;
    q[3] = -q3;
    real mData[9];
    qmMatrixRef M(3, 3, mData);
    qmUnitQuaternionRef(q).getRotationMatrix(M);
    const real p[3] = {x, y, z};
    // Solving x_cam = R x + p for x gives R^-1 x_cam - R^-1 p, so the stored translation is -R^-1
    // p.
    for (int i = 0; i < 3; i++) t[i] = -(M[i][0] * p[0] + M[i][1] * p[1] + M[i][2] * p[2]);
}

}  // namespace

cgTriangleStereo::cgTriangleStereo() : tL{0, 0, 0}, qL{1, 0, 0, 0}, tR{1, 0, 0}, qR{1, 0, 0, 0} {}

void cgTriangleStereo::setLeftCoordinateTransform(real x, real y, real z, real q0, real q1, real q2,
                                                  real q3) {
    storeInverse(x, y, z, q0, q1, q2, q3, tL, qL);
    computeTriangle();
}

void cgTriangleStereo::setRightCoordinateTransform(real x, real y, real z, real q0, real q1,
                                                   real q2, real q3) {
    storeInverse(x, y, z, q0, q1, q2, q3, tR, qR);
    computeTriangle();
}

void cgTriangleStereo::computeTriangle() {
    computeTriangle(tL, qL, tR, qR, T.array, q.array);
    // The static form fills only T and q, so R must be rebuilt here to match.
    q.getRotationMatrix(R);
}

void cgTriangleStereo::computeTriangle(const real* tL, const real* qL, const real* tR,
                                       const real* qR, real* T, real* q) {
    // The views only read through these; the quaternion class has no const
    // binding.
    real left[4] = {qL[0], qL[1], qL[2], qL[3]};
    real right[4] = {qR[0], qR[1], qR[2], qR[3]};
    qmUnitQuaternion s;
    s.setInvert(qmUnitQuaternionRef(right));
    real rsData[9];
    qmMatrixRef Rs(3, 3, rsData);
    s.getRotationMatrix(Rs);
    // The product applies left first: left camera to world, then world to right camera.
    qmUnitQuaternionRef(q).setMultiply(s, qmUnitQuaternionRef(left));
    const real d[3] = {tL[0] - tR[0], tL[1] - tR[1], tL[2] - tR[2]};
    for (int i = 0; i < 3; i++) T[i] = Rs[i][0] * d[0] + Rs[i][1] * d[1] + Rs[i][2] * d[2];
}
