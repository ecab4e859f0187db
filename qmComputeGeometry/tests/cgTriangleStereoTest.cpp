#include <gtest/gtest.h>

#include <cmath>

#include "qmComputeGeometry/cgTriangleStereo.h"
#include "qmComputeGeometry/tests/SyntheticRig.h"

using namespace tl::testing;

namespace {

void expectTransform(const cgTriangleStereo& s, const Eigen::Vector3d& T,
                     const Eigen::Quaterniond& q, double tol) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(s.T[i], T(i), tol) << "T[" << i << "]";
    // q and -q are the same rotation.
    const double sign =
        (s.q[0] * q.w() + s.q[1] * q.x() + s.q[2] * q.y() + s.q[3] * q.z()) < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(sign * s.q[0], q.w(), tol);
    EXPECT_NEAR(sign * s.q[1], q.x(), tol);
    EXPECT_NEAR(sign * s.q[2], q.y(), tol);
    EXPECT_NEAR(sign * s.q[3], q.z(), tol);
    EXPECT_LE((toEigen(s.R) - q.toRotationMatrix()).norm(), tol);
}

// A camera's world-to-camera transform x_cam = Rw x_world + p, as the seven
// numbers the setters take.
struct Placement {
    Eigen::Quaterniond q;
    Eigen::Vector3d p;
    Eigen::Vector3d toCamera(const Eigen::Vector3d& x) const { return q * x + p; }
};

}  // namespace

TEST(cgTriangleStereo, DefaultsAgreeWithTheBase) {
    cgTriangleStereo s;
    const cgTriangle base;
    EXPECT_TRUE(s.T == base.T);
    EXPECT_TRUE(s.q == base.q);
    EXPECT_TRUE(s.R == base.R);
    const real tL[3] = {0, 0, 0}, q1[4] = {1, 0, 0, 0}, tR[3] = {1, 0, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.tL[i], tL[i]);
        EXPECT_EQ(s.tR[i], tR[i]);
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(s.qL[i], q1[i]);
        EXPECT_EQ(s.qR[i], q1[i]);
    }
    // Recomputing from the default placements changes nothing.
    s.computeTriangle();
    EXPECT_TRUE(s.T == base.T);
    EXPECT_TRUE(s.q == base.q);
}

TEST(cgTriangleStereo, SideBySideCameras) {
    cgTriangleStereo s;
    s.setLeftCoordinateTransform(0, 0, 0, 1, 0, 0, 0);
    s.setRightCoordinateTransform(-1, 0, 0, 1, 0, 0, 0);
    expectTransform(s, Eigen::Vector3d(-1, 0, 0), Eigen::Quaterniond::Identity(), 0.0);
    EXPECT_EQ(s.tR[0], 1.0);
}

TEST(cgTriangleStereo, SamePlacementGivesIdentity) {
    const Eigen::Quaterniond q = Eigen::Quaterniond(0.9, 0.1, -0.3, 0.2).normalized();
    cgTriangleStereo s;
    s.setLeftCoordinateTransform(0.3, -2, 5, q.w(), q.x(), q.y(), q.z());
    s.setRightCoordinateTransform(0.3, -2, 5, q.w(), q.x(), q.y(), q.z());
    expectTransform(s, Eigen::Vector3d::Zero(), Eigen::Quaterniond::Identity(), 1e-15);
}

// The relative transform maps a world point seen by the left camera to the
// same point seen by the right one: P_R = R P_L + T.
TEST(cgTriangleStereo, RelativeTransformComposesThePlacements) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-3, 3);
    for (int trial = 0; trial < 50; trial++) {
        const Placement left{randomRotation(rng, 3.0), Eigen::Vector3d(u(rng), u(rng), u(rng))};
        const Placement right{randomRotation(rng, 3.0), Eigen::Vector3d(u(rng), u(rng), u(rng))};
        cgTriangleStereo s;
        s.bL = 0.7;
        s.bR = 1.3;
        s.setLeftCoordinateTransform(left.p.x(), left.p.y(), left.p.z(), left.q.w(), left.q.x(),
                                     left.q.y(), left.q.z());
        s.setRightCoordinateTransform(right.p.x(), right.p.y(), right.p.z(), right.q.w(),
                                      right.q.x(), right.q.y(), right.q.z());
        const Eigen::Quaterniond rel = right.q * left.q.conjugate();
        const Eigen::Vector3d T = right.p - rel * left.p;
        expectTransform(s, T, rel, 1e-12);
        for (int k = 0; k < 3; k++) {
            const Eigen::Vector3d X(u(rng), u(rng), u(rng));
            const Eigen::Vector3d PL = left.toCamera(X), PR = right.toCamera(X);
            EXPECT_LT((toEigen(s.R) * PL + toEigen(s.T) - PR).norm(), 1e-12);
        }
        // The stored camera-to-world placements invert the given ones.
        const Eigen::Quaterniond qL(s.qL[0], s.qL[1], s.qL[2], s.qL[3]);
        const Eigen::Vector3d tL(s.tL[0], s.tL[1], s.tL[2]);
        const Eigen::Vector3d X(1, 2, 3);
        EXPECT_LT((qL * left.toCamera(X) + tL - X).norm(), 1e-12);
        // The inverse focal lengths are not touched.
        EXPECT_EQ(s.bL, 0.7);
        EXPECT_EQ(s.bR, 1.3);
    }
}

TEST(cgTriangleStereo, ClassWideFormOnPlainArrays) {
    const real tL[3] = {0, 0, 0}, qL[4] = {1, 0, 0, 0}, tR[3] = {2, 0, 0};
    const double c = std::sqrt(0.5);
    const real qR[4] = {c, 0, c, 0};  // right camera turned 90 degrees about y
    real T[3], q[4];
    cgTriangleStereo::computeTriangle(tL, qL, tR, qR, T, q);
    // R(qR)^-1 (tL - tR) = R_y(-90) (-2, 0, 0) = (0, 0, -2).
    EXPECT_NEAR(T[0], 0.0, 1e-15);
    EXPECT_NEAR(T[1], 0.0, 1e-15);
    EXPECT_NEAR(T[2], -2.0, 1e-15);
    EXPECT_NEAR(q[0], c, 1e-15);
    EXPECT_NEAR(q[2], -c, 1e-15);
}

TEST(cgTriangleStereo, NonUnitQuaternionIsStoredUnnormalised) {
    cgTriangleStereo s;
    s.setLeftCoordinateTransform(0, 0, 0, 2, 0, 0, 0);
    EXPECT_EQ(s.qL[0], 2.0);
    EXPECT_EQ(s.qL[1], -0.0);
    // q = conj(qR) qL = (2, 0, 0, 0); the rotation matrix is what the
    // quaternion class makes of it.
    EXPECT_EQ(s.q[0], 2.0);
    qmMatrix R(3, 3);
    s.q.getRotationMatrix(R);
    EXPECT_TRUE(R == s.R);
}

// Triangulating through a rig built from placements finds the world point.
TEST(cgTriangleStereo, TriangulatesThroughPlacements) {
    const Placement left{Eigen::Quaterniond(Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitY())),
                         Eigen::Vector3d(0.5, 0, 4)};
    const Placement right{Eigen::Quaterniond(Eigen::AngleAxisd(-0.1, Eigen::Vector3d::UnitY())),
                          Eigen::Vector3d(-0.5, 0, 4)};
    cgTriangleStereo s;
    s.setLeftCoordinateTransform(left.p.x(), left.p.y(), left.p.z(), left.q.w(), left.q.x(),
                                 left.q.y(), left.q.z());
    s.setRightCoordinateTransform(right.p.x(), right.p.y(), right.p.z(), right.q.w(), right.q.x(),
                                  right.q.y(), right.q.z());
    const Eigen::Vector3d X(0.2, -0.3, 0.5);
    const Eigen::Vector2d l = project(left.toCamera(X), 1.0), r = project(right.toCamera(X), 1.0);
    qmVector p(3);
    s.Point(l.x(), l.y(), r.x(), r.y(), p, nullptr);
    // A narrow baseline (0.2 at 4.5): the normal equations lose digits.
    EXPECT_LT((toEigen(p) - left.toCamera(X)).norm(), 1e-9 * left.toCamera(X).norm());
}
