#include "tl3d/PartTriangulator.h"

#include <cmath>

namespace {

// Closer than this to either optical centre is no real point.
constexpr double kMinDepth = 1e-3;

}  // namespace

PartTriangulator::PartTriangulator(const StereoRig& rig)
    : focalLeft_(1.0 / rig.betaLeft),
      meanL_(2),
      meanR_(2),
      point_(3),
      ray_(3),
      covL_(2, 2),
      covR_(2, 2),
      cov_(3, 3) {
    rig.setUp(triangle_);
}

int PartTriangulator::triangulate(const tlImagePoint& left, const tlImagePoint& right,
                                  Part3d& out) {
    out.valid = 0;
    if (!left.valid || !right.valid) return 0;
    meanL_[0] = left.u;
    meanL_[1] = left.v;
    meanR_[0] = right.u;
    meanR_[1] = right.v;
    covL_[0][0] = left.suu;
    covL_[1][1] = left.svv;
    covL_[0][1] = covL_[1][0] = left.suv;
    covR_[0][0] = right.suu;
    covR_[1][1] = right.svv;
    covR_[0][1] = covR_[1][0] = right.suv;
    real gap = 0;
    const real depthRight = triangle_.Point(left.u, left.v, right.u, right.v, ray_, &gap);
    triangle_.ellipse(meanL_, covL_, meanR_, covR_, point_, cov_);
    // The libraries' left frame has its origin on the image plane, 1/bL in
    // front of the optical centre.
    out.x[0] = point_[0];
    out.x[1] = point_[1];
    out.x[2] = point_[2] + focalLeft_;
    out.cov[0] = cov_[0][0];
    out.cov[1] = cov_[1][1];
    out.cov[2] = cov_[2][2];
    out.cov[3] = cov_[0][1];
    out.cov[4] = cov_[0][2];
    out.cov[5] = cov_[1][2];
    out.rayGap = gap;
    bool finite = std::isfinite(gap) && std::isfinite(depthRight);
    for (double x : out.x) finite = finite && std::isfinite(x);
    for (double c : out.cov) finite = finite && std::isfinite(c);
    const double focalRight = 1.0 / triangle_.bR;
    if (!finite || out.x[2] < kMinDepth || depthRight + focalRight < kMinDepth) return 0;
    out.valid = 1;
    return 1;
}
