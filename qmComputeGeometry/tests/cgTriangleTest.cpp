/*
 * Checks the triangulation, covariance and file reading of cgTriangle against truth computed
 * separately with Eigen. Random rigs come from fixed seeds; a test projects a known point or
 * Gaussian into both cameras, hands the images to the library and compares what comes back.
 * Singular systems get a fixture that builds a rank-deficient matrix and restores the static
 * settings afterwards. File tests write short calibration texts to a temporary directory, and
 * message tests capture standard error and compare its text. Because verbose, svinvert and
 * defaultSV are shared statics, a test that changes them must put them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qmComputeGeometry/cgTriangle.h"
#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "testsupport/AllocCount.h"

using namespace tl::testing;

namespace {

// R is built from t.q by the library's own quaternion class rather than copied from rig.R, so the
// object keeps its rule that R belongs to q.
void setRig(cgTriangle& t, const Rig& rig) {
    t.q = toQm(rig.q);
    t.q.getRotationMatrix(t.R);
    for (int i = 0; i < 3; i++) t.T[i] = rig.T(i);
    t.bL = rig.bL;
    t.bR = rig.bR;
}

// Traces on for one test.
struct Verbose {
    Verbose() { cgTriangle::verbose = 1; }
    // Resets the flag on any way out of the scope, including an early return from a failed ASSERT,
    // so later tests stay quiet.
    ~Verbose() { cgTriangle::verbose = 0; }
};

// Compares exactly, with no tolerance: it serves tests where the values must be untouched or come
// from the same computation.
bool sameTriangle(const cgTriangle& a, const cgTriangle& b) {
    return a.T == b.T && a.R == b.R && a.bL == b.bL && a.bR == b.bR && a.q == b.q &&
           a.valid == b.valid;
}

// A calibration file in a private temporary directory, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& contents) {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/cgTriangleTest.XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/stereo.cal";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test opens it.
        std::ofstream(path_) << contents;
    }
    ~TempFile() {
        // The file goes first, since rmdir removes only an empty directory.
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const char* path() const { return path_.c_str(); }

  private:
    std::string dir_;
    std::string path_;
};

}  // namespace

TEST(cgTriangle, Defaults) {
    cgTriangle t;
    EXPECT_EQ(t.T[0], -1.0);
    EXPECT_EQ(t.T[1], 0.0);
    EXPECT_EQ(t.T[2], 0.0);
    // A tolerance of zero asks for exact ones and zeros; a negative zero still passes.
    EXPECT_TRUE(toEigen(t.R).isIdentity(0.0));
    EXPECT_EQ(t.bL, 1.0);
    EXPECT_EQ(t.bR, 1.0);
    EXPECT_EQ(t.valid, 1);
    EXPECT_EQ(t.q[0], 1.0);
    EXPECT_EQ(t.q[1], 0.0);
    EXPECT_EQ(t.q[2], 0.0);
    EXPECT_EQ(t.q[3], 0.0);
}

// The point is (0.5, 0, 1). The left camera sees 0.5 / (1 + 1) = 0.25; in the right frame the
// point is (-0.5, 0, 1), seen at -0.25.
TEST(cgTriangle, DefaultRigTriangulatesTheTextbookPoint) {
    cgTriangle t;
    qmVector p(3);
    // A distance is never negative, so -1 would show that Point had not written the error.
    real error = -1;
    const real sR = t.Point(0.25, 0, -0.25, 0, p, &error);
    EXPECT_DOUBLE_EQ(p[0], 0.5);
    EXPECT_DOUBLE_EQ(p[1], 0.0);
    EXPECT_DOUBLE_EQ(p[2], 1.0);
    EXPECT_NEAR(error, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(sR, 1.0);
}

// Both rays point along (0, 0, 1), so the three inner products are 1 and the determinant is 1 * 1
// - 1 * 1 = 0. Its inverse is infinite and multiplies zero right-hand sides.
TEST(cgTriangle, ParallelRaysGiveNonFiniteResults) {
    cgTriangle t;
    qmVector p(3);
    const real sR = t.Point(0, 0, 0, 0, p, nullptr);
    EXPECT_FALSE(std::isfinite(sR));
    EXPECT_FALSE(std::isfinite(p[2]));
}

// Exact projections of random points through random rigs come back to the
// point, and the result is the point's depth in the right frame.
TEST(cgTriangle, PointRecoversPointsOnRandomRigs) {
    std::mt19937 rng(42);
    cgTriangle t;
    qmVector p(3);
    for (int trial = 0; trial < 200; trial++) {
        const Rig rig = randomRig(rng);
        setRig(t, rig);
        const Eigen::Vector3d P = randomPoint(rng, rig);
        const Eigen::Vector3d PR = rig.R * P + rig.T;
        const Eigen::Vector2d l = project(P, rig.bL), r = project(PR, rig.bR);
        real error = -1;
        const real sR = t.Point(l.x(), l.y(), r.x(), r.y(), p, &error);
        // The tolerance scales with the distance of the point, since rays from a short baseline
        // are nearly parallel and lose digits.
        EXPECT_LT((toEigen(p) - P).norm(), 1e-9 * P.norm()) << "trial " << trial;
        EXPECT_NEAR(sR, PR.z(), 1e-9 * PR.norm()) << "trial " << trial;
        EXPECT_LT(error, 1e-9 * P.norm()) << "trial " << trial;
    }
}

// For skew rays the reported error is the distance between the two closest
// points, and the left one lies on the left ray.
TEST(cgTriangle, PointReportsTheGapBetweenSkewRays) {
    std::mt19937 rng(7);
    cgTriangle t;
    qmVector p(3);
    for (int trial = 0; trial < 50; trial++) {
        const Rig rig = randomRig(rng);
        setRig(t, rig);
        const Eigen::Vector3d P = randomPoint(rng, rig);
        const Eigen::Vector2d l = project(P, rig.bL);
        // Raising the right image point by 0.01 tilts its ray out of the plane it shared with the
        // left one. The baseline runs mostly sideways, so the two rays then miss each other.
        const Eigen::Vector2d r = project(rig.R * P + rig.T, rig.bR) + Eigen::Vector2d(0.0, 0.01);
        real error = -1;
        const real sR = t.Point(l.x(), l.y(), r.x(), r.y(), p, &error);
        const Eigen::Vector3d onLeft = toEigen(p);
        // On the left ray: (uL, vL, 0) + s (uL bL, vL bL, 1).
        EXPECT_NEAR(onLeft.x(), l.x() * (1 + rig.bL * onLeft.z()), 1e-12);
        EXPECT_NEAR(onLeft.y(), l.y() * (1 + rig.bL * onLeft.z()), 1e-12);
        // Rebuilds the closest point on the right ray from the returned depth alone, which checks
        // sR as well as the error.
        const Eigen::Vector3d onRight = Eigen::Vector3d(r.x(), r.y(), 0) +
                                        sR * Eigen::Vector3d(r.x() * rig.bR, r.y() * rig.bR, 1);
        const Eigen::Vector3d gap = rig.R * onLeft + rig.T - onRight;
        EXPECT_NEAR(error, gap.norm(), 1e-12);
        EXPECT_GT(error, 0.0);
        // The gap is perpendicular to both rays.
        EXPECT_NEAR(gap.dot(rig.R * Eigen::Vector3d(l.x() * rig.bL, l.y() * rig.bL, 1)), 0, 1e-12);
        // Being perpendicular to both rays is what makes the two points the closest pair; a wrong
        // sL or sR would break one of these two conditions.
        EXPECT_NEAR(gap.dot(Eigen::Vector3d(r.x() * rig.bR, r.y() * rig.bR, 1)), 0, 1e-12);
    }
}

TEST(cgTriangle, PointAllocatesNothing) {
    cgTriangle t;
    qmVector p(3);
    real error;
    // The scope opens after t and p exist, so their own storage is not counted. Asking for the
    // error covers that branch of Point too.
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 10; i++) t.Point(0.25, 0.01 * i, -0.25, 0.01 * i, p, &error);
    EXPECT_EQ(scope.count(), 0u);
}

// PointAlt solves the same least squares: the same ray parameters; for
// intersecting rays its midpoint is Point's point in the right frame.
TEST(cgTriangle, PointAltAgreesWithPoint) {
    std::mt19937 rng(3);
    cgTriangle t;
    qmVector p(3), alt(3);
    for (int trial = 0; trial < 20; trial++) {
        const Rig rig = randomRig(rng);
        setRig(t, rig);
        const Eigen::Vector3d P = randomPoint(rng, rig);
        const Eigen::Vector2d l = project(P, rig.bL), r = project(rig.R * P + rig.T, rig.bR);
        const real sR = t.Point(l.x(), l.y(), r.x(), r.y(), p, nullptr);
        testing::internal::CaptureStderr();
        const real sL = t.PointAlt(l.x(), l.y(), r.x(), r.y(), alt);
        testing::internal::GetCapturedStderr();
        EXPECT_NEAR(sL, p[2], 1e-9 * P.norm());
        // Point answers in the left frame and PointAlt in the right one, so p is carried over by R
        // and T before comparing.
        EXPECT_LT((toEigen(alt) - (rig.R * toEigen(p) + rig.T)).norm(), 1e-9 * P.norm());
        // The rays meet, so the midpoint is also the point on the right ray, and its z is that
        // ray's parameter.
        EXPECT_NEAR(alt[2], sR, 1e-9 * P.norm());
    }
}

// The inner products are 0.0625 + 1 = 1.0625 and 0.9375, the determinant is 0.25, and the inverse
// holds 1.0625 / 0.25 = 4.25 and 3.75. Both parameters are then (4.25 + 3.75) * 0.125 = 1. The
// comparison also fixes the spacing written by the matrix and vector stream operators.
TEST(cgTriangle, PointAltTracesItsWorkWhenVerbose) {
    Verbose verbose;
    cgTriangle t;
    qmVector p(3);
    testing::internal::CaptureStderr();
    const real sL = t.PointAlt(0.25, 0, -0.25, 0, p);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_DOUBLE_EQ(sL, 1.0);
    // The midpoint is in the right frame: x = 0.5 in the left frame becomes 0.5 - 1 = -0.5.
    EXPECT_DOUBLE_EQ(p[0], -0.5);
    EXPECT_DOUBLE_EQ(p[2], 1.0);
    EXPECT_EQ(err,
              "my AtA (before invert)= \n 1.0625 -0.9375\n -0.9375 1.0625\n\n"
              "my AtA (after invert)= \n 4.25 3.75\n 3.75 4.25\n\n"
              "my Aty= \n 0.125 0.125\n"
              "my pL= \n -0.5 0 1\n"
              "my pR= \n 0.5 0 1\n");
}

TEST(cgTriangle, ProjectionJacobianMatchesDifferences) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1, 1), z(0.5, 5);
    qmMatrix J(2, 3);
    for (int trial = 0; trial < 20; trial++) {
        const Eigen::Vector3d X(u(rng), u(rng), z(rng));
        const double beta = 0.3 + std::abs(u(rng));
        cgTriangle::projectionJacobian(J, toQm(Eigen::VectorXd(X)), beta);
        for (int k = 0; k < 3; k++) {
            const double h = 1e-6;
            Eigen::Vector3d d = Eigen::Vector3d::Zero();
            d(k) = h;
            // Central differences have an error of order h squared, about 1e-12 here, and rounding
            // adds roughly 1e-10, so the bound of 1e-8 tests the formula and not the step.
            const Eigen::Vector2d diff = (project(X + d, beta) - project(X - d, beta)) / (2 * h);
            EXPECT_NEAR(J[0][k], diff(0), 1e-8);
            EXPECT_NEAR(J[1][k], diff(1), 1e-8);
        }
    }
}

// M applied to the six distinct entries of C gives those of J C J'.
TEST(cgTriangle, CombineJacobiansMapsCovariances) {
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0, 1);
    qmMatrix M(6, 6);
    for (int trial = 0; trial < 10; trial++) {
        Eigen::Matrix<double, 2, 3> JL, JR;
        // One index walks both 2 x 3 matrices: i = 4 is row 1, column 1.
        for (int i = 0; i < 6; i++) {
            JL(i / 3, i % 3) = n(rng);
            JR(i / 3, i % 3) = n(rng);
        }
        const Eigen::Matrix3d C = randomCovariance(rng, 0.1, 2);
        cgTriangle::combineJacobians(M, toQm(Eigen::MatrixXd(JL)), toQm(Eigen::MatrixXd(JR)));
        Eigen::VectorXd x(6);
        x << C(0, 0), C(1, 1), C(2, 2), C(0, 1), C(0, 2), C(1, 2);
        const Eigen::VectorXd s = toEigen(M) * x;
        // The full matrix products serve as truth, so a missing factor 2 on an off-diagonal column
        // of M would show up here.
        const Eigen::Matrix2d CL = JL * C * JL.transpose(), CR = JR * C * JR.transpose();
        Eigen::VectorXd want(6);
        want << CL(0, 0), CL(1, 1), CL(0, 1), CR(0, 0), CR(1, 1), CR(0, 1);
        EXPECT_LT((s - want).norm(), 1e-12 * want.norm());
    }
}

TEST(cgTriangle, Compute3DCovarianceSolvesRegularSystems) {
    std::mt19937 rng(9);
    std::normal_distribution<double> n(0, 1);
    Eigen::MatrixXd M = Eigen::MatrixXd::Identity(6, 6) * 3;
    // Three times the identity plus modest noise keeps the matrix far from singular, so no
    // singular value should reach the floor.
    for (int i = 0; i < 36; i++) M(i / 6, i % 6) += 0.5 * n(rng);
    Eigen::VectorXd s(6);
    for (int i = 0; i < 6; i++) s(i) = n(rng);
    qmMatrix cov(3, 3);
    // Traces are on so that the absence of a singular direction message means something; with
    // verbose at zero it would be absent anyway.
    Verbose verbose;
    testing::internal::CaptureStderr();
    cgTriangle::compute3DCovariance(cov, toQm(M), toQm(s));
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(err.rfind("SVD= \n", 0), 0u);
    EXPECT_EQ(err.find("singular direction"), std::string::npos);
    const Eigen::VectorXd x = M.partialPivLu().solve(s);
    Eigen::Matrix3d want;
    // x holds xx, yy, zz, xy, xz, yz, so the first row of the symmetric matrix is x0, x3, x4. The
    // right-hand side is random, and the result need not be a real covariance.
    want << x(0), x(3), x(4), x(3), x(1), x(5), x(4), x(5), x(2);
    EXPECT_LT((toEigen(cov) - want).norm(), 1e-12 * want.norm());
}

// A rank-4 system: two singular values below the floor.
class SingularSystem : public testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(13);
        std::normal_distribution<double> n(0, 1);
        Eigen::MatrixXd A(6, 4), B(4, 6);
        for (int i = 0; i < 24; i++) {
            A(i / 4, i % 4) = n(rng);
            B(i / 6, i % 6) = n(rng);
        }
        // A product through four dimensions has rank at most 4, so two of the six singular values
        // are zero up to rounding.
        M = A * B;
        s = Eigen::VectorXd(6);
        for (int i = 0; i < 6; i++) s(i) = n(rng);
        // The settings are saved before a test changes them, because they are static and would
        // otherwise carry over into later tests.
        savedSV = cgTriangle::defaultSV;
        savedInvert = cgTriangle::svinvert;
        cgTriangle::verbose = 1;
    }
    void TearDown() override {
        cgTriangle::defaultSV = savedSV;
        cgTriangle::svinvert = savedInvert;
        cgTriangle::verbose = 0;
    }

    // The messages after the decomposition's text.
    static std::string messages(const std::string& err) {
        std::istringstream in(err);
        std::string line, out;
        // Keeps only the lines that report a replaced direction, so the tests do not depend on how
        // the decomposition prints.
        while (std::getline(in, line))
            if (line.rfind("singular direction", 0) == 0) out += line + "\n";
        return out;
    }

    Eigen::MatrixXd M;
    Eigen::VectorXd s;
    real savedSV;
    int savedInvert;
};

TEST_F(SingularSystem, SmallValuesAreReportedInIndexOrder) {
    cgTriangle::svinvert = 1;
    cgTriangle::defaultSV = 0.0;
    qmMatrix cov(3, 3);
    testing::internal::CaptureStderr();
    cgTriangle::compute3DCovariance(cov, toQm(M), toQm(s));
    const std::string err = testing::internal::GetCapturedStderr();
    // The decomposition puts the two vanishing values last, at indices 4 and 5, and the solve loop
    // reports them as it reaches them.
    EXPECT_EQ(messages(err), "singular direction 4\nsingular direction 5\n");
    // With defaultSV 0 the result is the minimum-norm least-squares solution.
    const Eigen::VectorXd x = M.completeOrthogonalDecomposition().solve(s);
    Eigen::Matrix3d want;
    want << x(0), x(3), x(4), x(3), x(1), x(5), x(4), x(5), x(2);
    EXPECT_LT((toEigen(cov) - want).norm(), 1e-9 * want.norm());
}

TEST_F(SingularSystem, WithoutSvinvertSmallValuesAreInvertedSilently) {
    // With the flag off the solve takes 1/w even below the floor. Verbose is still on from SetUp,
    // so the empty message list shows that this path reports nothing.
    cgTriangle::svinvert = 0;
    qmMatrix cov(3, 3);
    testing::internal::CaptureStderr();
    cgTriangle::compute3DCovariance(cov, toQm(M), toQm(s));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(messages(err), "");
    // 1/w of a numerically zero value swamps the solution.
    EXPECT_GT(toEigen(cov).cwiseAbs().maxCoeff(), 1e6);
}

TEST_F(SingularSystem, SecondFormReplacesSilentlyAndReturnsTheFactors) {
    // Set to zero on purpose: this form must replace small values whatever svinvert says, and the
    // bounded result below shows that it does.
    cgTriangle::svinvert = 0;
    cgTriangle::defaultSV = 0.0;
    qmMatrix cov(3, 3), Ut(6, 6), Vt(6, 6);
    qmVector w(6);
    testing::internal::CaptureStderr();
    cgTriangle::compute3DCovariance(cov, toQm(M), toQm(s), Ut, w, Vt);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("SVD= \n", 0), 0u);
    EXPECT_EQ(messages(err), "");
    EXPECT_LT(toEigen(cov).cwiseAbs().maxCoeff(), 1e6);
    // Ut is U', so transposing it back gives U, and U diag(w) V' must rebuild M. This fails if a
    // factor is returned without its transpose or in another order.
    const Eigen::MatrixXd back = toEigen(Ut).transpose() * toEigen(w).asDiagonal() * toEigen(Vt);
    EXPECT_LT((back - M).norm(), 1e-12 * M.norm());
    EXPECT_LE(w[4], 0.001);
    // Four values above the floor and the fifth not above it match the rank of 4 that SetUp
    // builds.
    EXPECT_GT(w[3], 0.001);
}

TEST_F(SingularSystem, DefaultSVStandsInForTheInverse) {
    cgTriangle::svinvert = 1;
    cgTriangle::defaultSV = 0.5;
    qmMatrix cov(3, 3), Ut(6, 6), Vt(6, 6);
    qmVector w(6);
    testing::internal::CaptureStderr();
    cgTriangle::compute3DCovariance(cov, toQm(M), toQm(s), Ut, w, Vt);
    testing::internal::GetCapturedStderr();
    Eigen::VectorXd d(6);
    // Rebuilds the gains from the returned w by the same threshold: a value of 2 gives 0.5 by
    // inversion, while one near zero gives 0.5 by substitution.
    for (int i = 0; i < 6; i++) d(i) = w[i] > 0.001 ? 1 / w[i] : 0.5;
    const Eigen::VectorXd x = toEigen(Vt).transpose() * d.asDiagonal() * toEigen(Ut) * s;
    Eigen::Matrix3d want;
    want << x(0), x(3), x(4), x(3), x(1), x(5), x(4), x(5), x(2);
    EXPECT_LT((toEigen(cov) - want).norm(), 1e-12 * want.norm());
}

// Flattens a symmetric matrix in the order of the library's six unknowns, so that its results can
// be compared as vectors.
Eigen::VectorXd sixOf(const Eigen::Matrix3d& C) {
    Eigen::VectorXd x(6);
    x << C(0, 0), C(1, 1), C(2, 2), C(0, 1), C(0, 2), C(1, 2);
    return x;
}

// A 3-D Gaussian projected into both cameras to first order comes back. Two
// views never fix the part d1 d2' + d2 d1' of the covariance (d1, d2 the two
// rays): both projections annihilate it, so the system always has one zero
// singular value, reported as direction 5, and the thresholded inverse
// returns the solution without that part. Well-conditioned cases only: the
// floor 0.001 is absolute, so far or long-focus views lose more directions.
TEST(cgTriangle, EllipseRoundTrip) {
    std::mt19937 rng(21);
    int tested = 0;
    cgTriangle t;
    qmVector point(3), point2(3), meanL(2), meanR(2), w(6);
    qmMatrix cov(3, 3), cov2(3, 3), covL(2, 2), covR(2, 2), Ut(6, 6), Vt(6, 6);
    for (int trial = 0; trial < 30; trial++) {
        const Rig rig = randomRig(rng);
        setRig(t, rig);
        const Eigen::Vector3d P = randomPoint(rng, rig);
        const Eigen::Vector3d PR = rig.R * P + rig.T;
        const Eigen::Matrix<double, 2, 3> JL = projectionJacobian(P, rig.bL);
        const Eigen::Matrix<double, 2, 3> JRR = projectionJacobian(PR, rig.bR) * rig.R;
        Eigen::Matrix<double, 6, 6> M;
        for (int k = 0; k < 6; k++) {
            // Pushes one unit symmetric matrix at a time through both projections; the six results
            // are the columns of the system. This builds M without using combineJacobians.
            Eigen::Matrix3d E = Eigen::Matrix3d::Zero();
            const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
            E(pairs[k][0], pairs[k][1]) = E(pairs[k][1], pairs[k][0]) = 1;
            const Eigen::Matrix2d a = JL * E * JL.transpose(), b = JRR * E * JRR.transpose();
            M.col(k) << a(0, 0), a(1, 1), a(0, 1), b(0, 0), b(1, 1), b(0, 1);
        }
        // Eigen sorts singular values in decreasing order, so index 4 is the second smallest.
        // Requiring twice the floor leaves only the last one to be replaced.
        if (Eigen::JacobiSVD<Eigen::MatrixXd>(M).singularValues()(4) < 0.002) continue;
        tested++;

        // Rays from each centre of projection, in the left frame.
        const Eigen::Vector3d d1 = (P + Eigen::Vector3d(0, 0, 1 / rig.bL)).normalized();
        // A direction ignores the translation, so the right ray needs only R' to come back to the
        // left frame.
        const Eigen::Vector3d d2 =
            rig.R.transpose() * (PR + Eigen::Vector3d(0, 0, 1 / rig.bR)).normalized();
        // Moving a point along its own viewing ray does not change its image, so JL d1 = 0 and JRR
        // d2 = 0. Each term of the sum therefore vanishes in both cameras.
        const Eigen::VectorXd blind = sixOf(d1 * d2.transpose() + d2 * d1.transpose()).normalized();
        Eigen::Matrix3d C = randomCovariance(rng, 0.05, 0.3);
        const Eigen::VectorXd x = sixOf(C);
        // The minimum-norm solution has no component along the null direction, so the expected
        // answer is x with its projection on blind taken out.
        const Eigen::VectorXd seen = x - x.dot(blind) * blind;

        meanL.copy(toQm(Eigen::VectorXd(project(P, rig.bL))));
        meanR.copy(toQm(Eigen::VectorXd(project(PR, rig.bR))));
        covL.copy(toQm(Eigen::MatrixXd(JL * C * JL.transpose())));
        covR.copy(toQm(Eigen::MatrixXd(JRR * C * JRR.transpose())));

        Verbose verbose;
        testing::internal::CaptureStderr();
        t.ellipse(meanL, covL, meanR, covR, point, cov);
        const std::string err = testing::internal::GetCapturedStderr();
        // The first and last match coincide when there is one message or none; the next check
        // rules out none.
        EXPECT_EQ(err.find("singular direction"), err.rfind("singular direction"));
        EXPECT_NE(err.find("singular direction 5\n"), std::string::npos) << "trial " << trial;
        EXPECT_LT((toEigen(point) - P).norm(), 1e-9 * P.norm()) << "trial " << trial;
        EXPECT_LT((sixOf(toEigen(cov)) - seen).norm(), 1e-7 * x.norm()) << "trial " << trial;
        EXPECT_TRUE(toEigen(cov).isApprox(toEigen(cov).transpose(), 0.0));
        // The result explains both image ellipses.
        const Eigen::Matrix3d back = toEigen(cov);
        EXPECT_LT((JL * back * JL.transpose() - toEigen(covL)).norm(), 1e-7 * toEigen(covL).norm());
        EXPECT_LT((JRR * back * JRR.transpose() - toEigen(covR)).norm(),
                  1e-7 * toEigen(covR).norm());

        testing::internal::CaptureStderr();
        t.ellipse(meanL, covL, meanR, covR, point2, cov2, Ut, w, Vt);
        const std::string err2 = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err2.find("singular direction"), std::string::npos);
        // Both forms share the code for the mean, so the points must agree exactly.
        EXPECT_TRUE(point == point2);
        EXPECT_LT((toEigen(cov2) - back).norm(), 1e-12 * back.norm());
        EXPECT_LE(w[5], 1e-9);
        // Confirms that the skip condition did its work: five directions stay above the floor and
        // only one falls below it.
        EXPECT_GT(w[4], 0.001);
    }
    // Without this the test would pass even if the conditioning check skipped all thirty trials.
    EXPECT_GE(tested, 10);
}

// --- Calibration file and estimate record ---------------------------------

TEST(cgTriangle, CalibrationFileIsRead) {
    // The third number is T2 times bR, so 0.5 with bR = 2 must come out as 0.25.
    TempFile f("0 0 0.5\n1 0 0 0\n1 2\n");
    cgTriangle t;
    EXPECT_EQ(t.FScan(f.path()), 0);
    EXPECT_EQ(t.T[0], 0.0);
    EXPECT_EQ(t.T[1], 0.0);
    EXPECT_EQ(t.T[2], 0.25);
    EXPECT_EQ(t.q[0], 1.0);
    EXPECT_TRUE(toEigen(t.R).isIdentity(0.0));
    EXPECT_EQ(t.bL, 1.0);
    EXPECT_EQ(t.bR, 2.0);
    EXPECT_EQ(t.valid, 1);

    cgTriangle fromCtor(f.path());
    EXPECT_TRUE(sameTriangle(t, fromCtor));
}

TEST(cgTriangle, ScanSetsTheRotationFromTheQuaternion) {
    const double c = std::sqrt(0.5);
    // std::to_string writes six decimals, so the quaternion is only nearly of unit length, hence
    // the looser 1e-6 on the matrix entries. T2 is 0.3 / 0.5 = 0.6.
    std::istringstream in("0.1 0.2 0.3 " + std::to_string(c) + " 0 0 " + std::to_string(c) +
                          " 1.5 0.5");
    cgTriangle t;
    t.scan(in);
    EXPECT_NEAR(t.T[2], 0.6, 1e-15);
    // 90 degrees about z.
    EXPECT_NEAR(t.R[0][1], -1.0, 1e-6);
    EXPECT_NEAR(t.R[1][0], 1.0, 1e-6);
    EXPECT_NEAR(t.R[2][2], 1.0, 1e-6);
    EXPECT_EQ(t.bL, 1.5);
    EXPECT_EQ(t.bR, 0.5);
}

TEST(cgTriangle, TinyRightBetaLeavesTheTranslationUnscaled) {
    // The last number sits exactly on the bound, which counts as too small.
    std::istringstream in("0 0 0.5 1 0 0 0 1 0.01");
    cgTriangle t;
    testing::internal::CaptureStderr();
    t.scan(in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "oops in cgTriangle::scan\n");
    EXPECT_EQ(t.T[2], 0.5);
    EXPECT_EQ(t.bR, 0.01);
}

struct BadFileCase {
    const char* name;
    const char* contents;
};

class CalibrationFileFailure : public testing::TestWithParam<BadFileCase> {};

// A file that opens but does not hold nine numbers fails and changes nothing.
TEST_P(CalibrationFileFailure, IsRefusedAndLeavesTheObject) {
    TempFile f(GetParam().contents);
    cgTriangle t;
    // A value other than the default tells an untouched object from one that was reset.
    t.bL = 3.0;
    const cgTriangle before(t);
    testing::internal::CaptureStderr();
    EXPECT_EQ(t.FScan(f.path()), 2);
    // Comparing the whole text also shows that no scaling message came out: the scratch object
    // still has its default bR of 1 when the read breaks off early.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("cgTriangle::FScan: ERROR: short or malformed calibration file ") +
                  f.path() + "\n");
    EXPECT_TRUE(sameTriangle(t, before));

    testing::internal::CaptureStderr();
    cgTriangle fromCtor(f.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fromCtor.valid, 0);
    EXPECT_NE(
        err.find(std::string("cgTriangle::cgTriangle: ERROR: Read of ") + f.path() + " failed!\n"),
        std::string::npos);
    // A failed constructor must equal a default object in every field but valid.
    cgTriangle defaults;
    defaults.valid = 0;
    EXPECT_TRUE(sameTriangle(fromCtor, defaults));
}

// The cases break off at different places: at the first number, at the missing bR, inside the
// quaternion, and at a T2 too large for a double, which the stream reports as a failed read.
INSTANTIATE_TEST_SUITE_P(
    cgTriangle, CalibrationFileFailure,
    testing::Values(BadFileCase{"Empty", ""}, BadFileCase{"EightNumbers", "0 0 0.5 1 0 0 0 1"},
                    BadFileCase{"WordInPlaceOfANumber", "0 0 0.5 1 0 zero 0 1 2"},
                    BadFileCase{"Overflow", "0 0 1e999 1 0 0 0 1 2"}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

TEST(cgTriangle, MissingFile) {
    cgTriangle t;
    t.bR = 4.0;
    const cgTriangle before(t);
    const char* missing = "/nonexistent/stereo.cal";
    EXPECT_EQ(t.FScan(missing), 1);
    EXPECT_TRUE(sameTriangle(t, before));
    // A null name is refused before a stream is opened, with the same code as a missing file.
    EXPECT_EQ(t.FScan(nullptr), 1);

    testing::internal::CaptureStderr();
    cgTriangle fromCtor(missing);
    // Only the constructor speaks here: FScan returns 1 without a message when the file cannot be
    // opened, unlike the malformed case, which prints two lines.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cgTriangle::cgTriangle: ERROR: Read of /nonexistent/stereo.cal failed!\n");
    EXPECT_EQ(fromCtor.valid, 0);
    cgTriangle defaults;
    defaults.valid = 0;
    EXPECT_TRUE(sameTriangle(fromCtor, defaults));
}

TEST(cgTriangle, EstimateRecordUsesOneBetaForBothCameras) {
    // T2 is 1.5 / 0.5 = 3. After beta come the ignored 7 and 8, then a count of 2 and the pairs
    // (3, 0.25) and (4, 0.5).
    std::istringstream in("1 2 1.5 1 0 0 0 0.5 7 8 2 3 0.25 4 0.5 next");
    cgTriangle t;
    t.scanEstRecord(in);
    EXPECT_EQ(t.T[0], 1.0);
    EXPECT_EQ(t.T[1], 2.0);
    EXPECT_EQ(t.T[2], 3.0);
    EXPECT_EQ(t.bL, 0.5);
    EXPECT_EQ(t.bR, 0.5);
    std::string rest;
    in >> rest;
    // The next word is still in the stream, so the reader consumed exactly its own record and
    // several can follow one another.
    EXPECT_EQ(rest, "next");
}

TEST(cgTriangle, EstimateRecordWithNoPairsEndsAfterTheCount) {
    // A negative count fails the loop condition at once, just as zero does, and 99 stays unread.
    for (const char* count : {"0", "-3"}) {
        std::istringstream in(std::string("1 2 1.5 1 0 0 0 0.5 7 8 ") + count + " 99");
        cgTriangle t;
        t.scanEstRecord(in);
        int next = 0;
        in >> next;
        EXPECT_EQ(next, 99) << "count " << count;
    }
}

TEST(cgTriangle, EstimateRecordWithTinyBeta) {
    // This goes through the same scaling helper as a calibration file, so 0.005 gives the same
    // message and leaves T2 at 1.5.
    std::istringstream in("1 2 1.5 1 0 0 0 0.005 7 8 0");
    cgTriangle t;
    testing::internal::CaptureStderr();
    t.scanEstRecord(in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "oops in cgTriangle::scan\n");
    EXPECT_EQ(t.T[2], 1.5);
}

// A truncated record with a huge count stops at the end of the input.
TEST(cgTriangle, EstimateRecordStopsAtTheEndOfInput) {
    // One pair is present out of two billion announced. The second pair fails to read, and the
    // loop must end there.
    std::istringstream in("1 2 1.5 1 0 0 0 0.5 7 8 2000000000 1 0.5");
    cgTriangle t;
    t.scanEstRecord(in);
    EXPECT_TRUE(in.fail());
    // Fields read before the break are kept: unlike FScan, this reader works on the object itself.
    EXPECT_EQ(t.bL, 0.5);
}

TEST(cgTriangle, PrintFormat) {
    cgTriangle t;
    // With bR = 2 the file form would hold 0.5 here, but print shows the stored 0.25.
    t.T[2] = 0.25;
    t.bR = 2;
    std::ostringstream out;
    t.print(out);
    EXPECT_EQ(out.str(),
              "T= \n -1 0 0.25\n"
              // The identity as the quaternion class builds it, signed zeros.
              "R= \n 1 -0 0\n 0 1 -0\n -0 0 1\n\n"
              "bL= \n1\n"
              "bR= \n2\n"
              "q= \n 1 0 0 0\n");
}

TEST(cgTriangle, PrintedCalibrationReadsBackAsTheFileForm) {
    // print shows T2 unscaled; the file wants T2 * bR.
    TempFile f("0.5 -0.1 0.6 0.9 0.1 0.2 0.3 1.25 1.5\n");
    cgTriangle t(f.path());
    ASSERT_EQ(t.valid, 1);
    // The file's 0.6 divided by bR = 1.5 gives 0.4, and print must show that and not 0.6.
    EXPECT_DOUBLE_EQ(t.T[2], 0.4);
    std::ostringstream out;
    t.print(out);
    EXPECT_NE(out.str().find("T= \n 0.5 -0.1 0.4\n"), std::string::npos);
}

TEST(cgTriangle, CopiesAreValueCopies) {
    cgTriangle a;
    cgTriangle b;
    b.T[0] = 5;
    a = b;
    // Changing the source after the assignment exposes shared storage: if a only referred to b's
    // array, a.T[0] would read 6.
    b.T[0] = 6;
    EXPECT_EQ(a.T[0], 5.0);
    EXPECT_NE(a.T.array, b.T.array);
}

// In normal use the triangulation writes nothing: the traces are asked for.
TEST(cgTriangle, QuietUnlessVerbose) {
    // The test means something only with traces off, so it stops at once if an earlier test left
    // the flag set.
    ASSERT_EQ(cgTriangle::verbose, 0);
    std::mt19937 rng(21);
    const Rig rig = randomRig(rng);
    cgTriangle t;
    setRig(t, rig);
    const Eigen::Vector3d P = randomPoint(rng, rig);
    const Eigen::Vector2d l = project(P, rig.bL), r = project(rig.R * P + rig.T, rig.bR);
    const Eigen::Matrix<double, 2, 3> JL = projectionJacobian(P, rig.bL);
    const Eigen::Matrix<double, 2, 3> JR = projectionJacobian(rig.R * P + rig.T, rig.bR) * rig.R;
    const Eigen::Matrix3d C = randomCovariance(rng, 0.05, 0.3);
    qmVector point(3), meanL = toQm(Eigen::VectorXd(l)), meanR = toQm(Eigen::VectorXd(r));
    qmMatrix cov(3, 3), covL = toQm(Eigen::MatrixXd(JL * C * JL.transpose())),
                        covR = toQm(Eigen::MatrixXd(JR * C * JR.transpose()));
    testing::internal::CaptureStderr();
    // These two calls cover the traced paths: the decomposition, the replaced singular direction
    // and PointAlt's intermediate values.
    t.ellipse(meanL, covL, meanR, covR, point, cov);
    t.PointAlt(l.x(), l.y(), r.x(), r.y(), point);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
