#pragma once
// One body part in 3-D from its two image ellipses: the stereo libraries'
// triangulation of the two image centres (picture coordinates) into a 3-D
// point, returned in the left camera's centred frame (origin at its optical
// centre, x right, y down, z forward, in the unit of the rig's translation),
// and the covariance of that point.
//
// The covariance is the first-order propagation of the two image Gaussians
// through the triangulation: cov = J diag(CL, CR) J', with J the derivative
// of the point by (uL, vL, uR, vR) and CL, CR each view's (suu, suv; suv,
// svv) taken as the covariance of its centre, independent between the views.
// An image covariance that is not positive semi-definite (a record's
// rounding) has its negative eigenvalue set to zero first, so the result is
// symmetric and positive semi-definite by construction. Along the rays the
// two near views say little, and the depth variance is the largest.
#include "DivozAdor/qmVector.h"
#include "qmComputeGeometry/cgTriangleStereo.h"
#include "tessrak/service/tlTypes.h"
#include "tl3d/StereoRig.h"

struct Part3d {
    int valid = 0;
    double x[3] = {0, 0, 0};
    // The point's covariance: Cxx, Cyy, Czz, Cxy, Cxz, Cyz, in the square of
    // the rig's unit (m^2 for T in metres).
    double cov[6] = {0, 0, 0, 0, 0, 0};
    // Distance between the two rays through the image centres.
    double rayGap = 0;
};

class PartTriangulator {
  public:
    // The rig must be complete (both betas known).
    explicit PartTriangulator(const StereoRig& rig);

    // 1 and `out` filled when both views are valid and the result is a
    // finite point in front of both cameras; else 0 with out.valid = 0.
    int triangulate(const tlImagePoint& left, const tlImagePoint& right, Part3d& out);

    const cgTriangleStereo& getTriangle() const { return triangle_; }

  private:
    void propagate(const tlImagePoint& left, const tlImagePoint& right, double cov[6]);

    cgTriangleStereo triangle_;
    double focalLeft_;
    qmVector point_, plus_, minus_;
};
