#include "tl3d/PartTriangulator.h"

#include <algorithm>
#include <cmath>

namespace {

// Closer than this to either optical centre is no real point.
constexpr double kMinDepth = 1e-3;
// Step of the central differences, picture units: far below any blob, far
// above the rounding of the libraries' doubles.
constexpr double kStep = 1e-6;

// The 2 x 2 covariance (a, b; b, c) with a negative eigenvalue set to zero.
void semiDefinite(double& a, double& b, double& c) {
    const double mean = 0.5 * (a + c), half = 0.5 * (a - c);
    const double r = std::sqrt(half * half + b * b);
    const double hi = std::max(0.0, mean + r), lo = std::max(0.0, mean - r);
    if (r == 0) {
        a = c = hi;
        b = 0;
        return;
    }
    // Eigenvectors (cos t, sin t) for hi, (-sin t, cos t) for lo.
    const double c2 = half / r, s2 = b / r;  // cos 2t, sin 2t
    a = 0.5 * (hi + lo) + 0.5 * (hi - lo) * c2;
    c = 0.5 * (hi + lo) - 0.5 * (hi - lo) * c2;
    b = 0.5 * (hi - lo) * s2;
}

}  // namespace

PartTriangulator::PartTriangulator(const StereoRig& rig)
    : focalLeft_(1.0 / rig.betaLeft), point_(3), plus_(3), minus_(3) {
    rig.setUp(triangle_);
}

void PartTriangulator::propagate(const tlImagePoint& left, const tlImagePoint& right,
                                 double cov[6]) {
    // J, column by column, by central differences of the triangulation.
    double J[3][4];
    double at[4] = {left.u, left.v, right.u, right.v};
    for (int k = 0; k < 4; ++k) {
        const double keep = at[k];
        at[k] = keep + kStep;
        triangle_.Point(at[0], at[1], at[2], at[3], plus_, nullptr);
        at[k] = keep - kStep;
        triangle_.Point(at[0], at[1], at[2], at[3], minus_, nullptr);
        at[k] = keep;
        for (int i = 0; i < 3; ++i) J[i][k] = (plus_[i] - minus_[i]) / (2 * kStep);
    }
    double l[3] = {left.suu, left.suv, left.svv}, r[3] = {right.suu, right.suv, right.svv};
    semiDefinite(l[0], l[1], l[2]);
    semiDefinite(r[0], r[1], r[2]);
    const double S[4][4] = {
        {l[0], l[1], 0, 0}, {l[1], l[2], 0, 0}, {0, 0, r[0], r[1]}, {0, 0, r[1], r[2]}};
    double C[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            double sum = 0;
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b) sum += J[i][a] * S[a][b] * J[j][b];
            C[i][j] = C[j][i] = sum;
        }
    cov[0] = C[0][0];
    cov[1] = C[1][1];
    cov[2] = C[2][2];
    cov[3] = C[0][1];
    cov[4] = C[0][2];
    cov[5] = C[1][2];
}

int PartTriangulator::triangulate(const tlImagePoint& left, const tlImagePoint& right,
                                  Part3d& out) {
    out.valid = 0;
    if (!left.valid || !right.valid) return 0;
    real gap = 0;
    const real depthRight = triangle_.Point(left.u, left.v, right.u, right.v, point_, &gap);
    // The libraries' left frame has its origin on the image plane, 1/bL in
    // front of the optical centre.
    out.x[0] = point_[0];
    out.x[1] = point_[1];
    out.x[2] = point_[2] + focalLeft_;
    propagate(left, right, out.cov);
    out.rayGap = gap;
    bool finite = std::isfinite(gap) && std::isfinite(depthRight);
    for (double x : out.x) finite = finite && std::isfinite(x);
    for (double c : out.cov) finite = finite && std::isfinite(c);
    const double focalRight = 1.0 / triangle_.bR;
    if (!finite || out.x[2] < kMinDepth || depthRight + focalRight < kMinDepth) return 0;
    out.valid = 1;
    return 1;
}
