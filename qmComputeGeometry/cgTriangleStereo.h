#pragma once
#include "qmComputeGeometry/cgTriangle.h"

// A cgTriangle whose left-to-right transform comes from the placement of
// each camera in a common world frame. A stored pair (t, q) maps camera
// coordinates to world ones: x_world = R(q) x_cam + t. The relative transform
// (T, q, R of the base) is recomputed whenever a placement is set.
class cgTriangleStereo : public cgTriangle {
  public:
    // Left camera at the world origin, right one at (1, 0, 0), both
    // unrotated: the base's default transform.
    cgTriangleStereo();

    // The camera's world-to-camera transform, x_cam = R(q) x_world + (x, y, z);
    // its inverse is stored (the quaternion conjugated, not normalised).
    void setLeftCoordinateTransform(real x, real y, real z, real q0, real q1, real q2, real q3);
    void setRightCoordinateTransform(real x, real y, real z, real q0, real q1, real q2, real q3);

    // T, q and R of the base from the four arrays.
    void computeTriangle();
    // q = qR^-1 qL, T = R(qR)^-1 (tL - tR): P_R = R(q) P_L + T.
    static void computeTriangle(const real* tL, const real* qL, const real* tR, const real* qR,
                                real* T, real* q);

    real tL[3];
    real qL[4];
    real tR[3];
    real qR[4];
};
