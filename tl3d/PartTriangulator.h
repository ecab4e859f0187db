#pragma once
// One body part in 3-D from its two image ellipses: the stereo libraries'
// triangulation of the two image Gaussians (picture coordinates) into a 3-D
// mean and covariance, returned in the left camera's centred frame (origin
// at its optical centre, x right, y down, z forward, in the unit of the
// rig's translation).
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmComputeGeometry/cgTriangleStereo.h"
#include "tessrak/service/tlTypes.h"
#include "tl3d/StereoRig.h"

struct Part3d {
    int valid = 0;
    double x[3] = {0, 0, 0};
    // Cxx, Cyy, Czz, Cxy, Cxz, Cyz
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
    cgTriangleStereo triangle_;
    double focalLeft_;
    qmVector meanL_, meanR_, point_, ray_;
    qmMatrix covL_, covR_, cov_;
};
