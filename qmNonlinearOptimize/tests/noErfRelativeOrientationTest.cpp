/*
 * Checks the two-view model used to recover a stereo rig from matched points, alone and driven by
 * the iterative estimator. The state is a translation in x[0..2], a unit quaternion with w first
 * in x[3..6], then one depth per point from x[7]. A step is shorter: three translation and three
 * rotation entries, then a depth for each point that is not fixed, because a pair of views leaves
 * the scale open. The tests follow the order of use: init takes the coordinates, the fixed points
 * are chosen, then residual, Jacobian and add are evaluated, by hand or by the estimator. Later
 * tests convert to and from camera-centred poses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qmNonlinearOptimize/noErfRelativeOrientation.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"
#include "qmNonlinearOptimize/tests/FiniteDifference.h"
#include "qmNonlinearOptimize/tests/RelativeOrientationScene.h"
#include "testsupport/AllocCount.h"

using namespace tl::testing;

namespace {

qmVector vec(std::initializer_list<double> v) {
    qmVector out(int(v.size()));
    int i = 0;
    for (double e : v) out[i++] = e;
    return out;
}

// The scene's left beta goes in along with the coordinates, since its states are expressed with
// that value and the residual vanishes only if the model uses the same one.
void initFrom(noErfRelativeOrientation& f, const Correspondences& c) {
    f.init(c.uL, c.vL, c.uR, c.vR);
    f.beta = c.rig.bL;
}

}  // namespace

TEST(noErfRelativeOrientation, InitSizes) {
    noErfRelativeOrientation f;
    f.init(vec({0.1, 0.2, 0.3}), vec({0, 0, 0}), vec({0, 0, 0}), vec({0, 0, 0}));
    EXPECT_EQ(f.pointCount, 3);
    EXPECT_EQ(f.beta, 1.0);
    EXPECT_EQ(f.fixedCount, 1);
    EXPECT_EQ(f.fixedIndex.at(0), 0);
    // Three points give two residuals each, so 6. The state has 7 + 3 = 10 entries, and a step has
    // 6 + 3 - 1 = 8, as point 0 is fixed by default.
    EXPECT_EQ(f.getResidualCount(), 6);
    EXPECT_EQ(f.getStateLength(), 10);
    EXPECT_EQ(f.getFreeCount(), 8);
}

TEST(noErfRelativeOrientation, MismatchedLengthsAreRefused) {
    noErfRelativeOrientation f;
    testing::internal::CaptureStderr();
    f.init(vec({0.1, 0.2, 0.3}), vec({0, 0}), vec({0, 0, 0}), vec({0, 0, 0}));
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("noErfRelativeOrientation::init: ERROR: "),
        std::string::npos);
    EXPECT_EQ(f.pointCount, 0);
    EXPECT_EQ(f.setupStatus, noStatus::Degenerate);
    EXPECT_EQ(f.setupWhy, "the four coordinate vectors must have the same, non-zero length");
    // A set-up that is taken clears the refusal.
    f.init(vec({0.1}), vec({0.1}), vec({0.1}), vec({0.1}));
    EXPECT_EQ(f.setupStatus, noStatus::NotRun);
    EXPECT_EQ(f.setupWhy, "");
}

// Identity rotation, T = (-1, 0, 0), beta = 1: the right image of a left
// point (u, v) at depth Z is ((u (1 + Z) - 1) / (1 + Z), v).
TEST(noErfRelativeOrientation, SideBySidePrediction) {
    const double Z[3] = {1.0, 2.5, 4.0};
    const double u[3] = {0.1, -0.2, 0.3}, v[3] = {0.05, 0.1, -0.2};
    qmVector uR(3), vR(3);
    for (int i = 0; i < 3; i++) {
        // For the first point, u = 0.1 and Z = 1 give (0.1 * 2 - 1) / 2 = -0.4.
        uR[i] = (u[i] * (1 + Z[i]) - 1) / (1 + Z[i]);
        vR[i] = v[i];
    }
    noErfRelativeOrientation f;
    f.init(qmVector(3, u), qmVector(3, v), uR, vR);
    qmVector x = vec({-1, 0, 0, 1, 0, 0, 0, Z[0], Z[1], Z[2]});
    const Eigen::VectorXd r = toEigen(f(x));
    EXPECT_LT(r.cwiseAbs().maxCoeff(), 1e-15);
    // Measurement minus prediction.
    uR[1] += 0.01;
    f.init(qmVector(3, u), qmVector(3, v), uR, vR);
    // Rows come in pairs, u before v, so index 2 is the horizontal residual of point 1, the one
    // just shifted.
    EXPECT_NEAR(f(x)[2], 0.01, 1e-15);
}

TEST(noErfRelativeOrientation, ResidualVanishesAtTheTruth) {
    std::mt19937 rng(1);
    const Correspondences c = makeCorrespondences(rng, 12, 0.0);
    noErfRelativeOrientation f;
    initFrom(f, c);
    EXPECT_LT(toEigen(f(c.truth())).cwiseAbs().maxCoeff(), 1e-15);
}

TEST(noErfRelativeOrientation, FixingPointTwoOfFive) {
    std::mt19937 rng(2);
    const Correspondences c = makeCorrespondences(rng, 5, 0.0);
    noErfRelativeOrientation f;
    initFrom(f, c);
    f.setFixedPoint(2);
    // The count is 6 + 5 - 1 = 10, as it was before the call: setFixedPoint replaces the default
    // point 0 and does not add to it.
    EXPECT_EQ(f.getFreeCount(), 10);
    EXPECT_EQ(f.fixedCount, 1);
    EXPECT_EQ(f.fixedIndex.at(0), 2);
    const Eigen::MatrixXd J = toEigen(f.jacobian(c.truth()));
    ASSERT_EQ(J.cols(), 10);
    // Depth columns 6..9 belong to points 0, 1, 3, 4: each touches only the
    // rows of its own point.
    const int owner[4] = {0, 1, 3, 4};
    for (int k = 0; k < 4; k++)
        for (int row = 0; row < 10; row++) {
            // Rows 2i and 2i + 1 belong to point i. Rows 6 and 7, for instance, are point 3, whose
            // depth sits in column 8 because fixed point 2 has no column.
            if (row / 2 == owner[k])
                EXPECT_NE(J(row, 6 + k), 0.0);
            else
                EXPECT_EQ(J(row, 6 + k), 0.0);
        }
    // add leaves the fixed depth and moves the others by their columns.
    qmVector dx(10);
    // The rig entries stay zero and the four free depths get about 0.1, 0.2, 0.3 and 0.4, all
    // different, so a depth step applied to the wrong point would show.
    for (int k = 0; k < 10; k++) dx[k] = k < 6 ? 0.0 : 0.1 * (k - 5);
    const qmVector x = c.truth();
    const qmVectorRef& n = f.add(x, dx);
    EXPECT_EQ(n[7 + 2], x[7 + 2]);
    EXPECT_DOUBLE_EQ(n[7 + 0], x[7 + 0] + 0.1);
    EXPECT_DOUBLE_EQ(n[7 + 3], x[7 + 3] + 0.3);
    EXPECT_DOUBLE_EQ(n[7 + 4], x[7 + 4] + 0.4);
}

TEST(noErfRelativeOrientation, SeveralFixedPoints) {
    noErfRelativeOrientation f;
    f.init(vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}));
    // The indices need not be in ascending order. Fixing two points shortens only the step, to 6 +
    // 5 - 2 = 9; residuals and state keep their full lengths.
    const int fixed[2] = {4, 1};
    f.setFixedPoints(2, fixed);
    EXPECT_EQ(f.fixedCount, 2);
    EXPECT_EQ(f.getFreeCount(), 9);
    EXPECT_EQ(f.getResidualCount(), 10);
    EXPECT_EQ(f.getStateLength(), 12);
}

// One refused call to setFixedPoints. The count is passed as it stands and may differ from the two
// indices stored; the message is the whole text expected on stderr, prefix and last newline
// included.
struct BadFixedSet {
    const char* name;
    int count;
    int indices[2];
    const char* message;
};

class FixedSetRefused : public testing::TestWithParam<BadFixedSet> {};

TEST_P(FixedSetRefused, LeavesTheSetAndSizes) {
    noErfRelativeOrientation f;
    f.init(vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}), vec({0, 0, 0, 0, 0}));
    // Point 3 is neither the default nor in any of the refused sets, so a refusal that reset the
    // set or wrote part of it would be seen. In the set {1, 5} the first index is valid and only
    // the second is refused.
    f.setFixedPoint(3);
    testing::internal::CaptureStderr();
    f.setFixedPoints(GetParam().count, GetParam().indices);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
    // The caller reads the same reason, without the prefix.
    const std::string prefix = "noErfRelativeOrientation::setFixedPoints: ERROR: ";
    EXPECT_EQ(f.setupStatus, noStatus::Degenerate);
    EXPECT_EQ(prefix + f.setupWhy + "\n", GetParam().message);
    EXPECT_EQ(f.fixedCount, 1);
    EXPECT_EQ(f.fixedIndex.at(0), 3);
    EXPECT_EQ(f.getFreeCount(), 10);
}

// The last argument names each test after its case. Google Test needs these names to be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    noErfRelativeOrientation, FixedSetRefused,
    testing::Values(
        BadFixedSet{"ZeroCount",
                    0,
                    {1, 2},
                    "noErfRelativeOrientation::setFixedPoints: ERROR: attempt to fix 0 points\n"
                    "\tmust be > 0\n"},
        BadFixedSet{"NegativeCount",
                    -2,
                    {1, 2},
                    "noErfRelativeOrientation::setFixedPoints: ERROR: attempt to fix -2 points\n"
                    "\tmust be > 0\n"},
        BadFixedSet{"OutOfRange",
                    2,
                    {1, 5},
                    "noErfRelativeOrientation::setFixedPoints: ERROR: point 5 is not one of the 5 "
                    "points\n"},
        BadFixedSet{"Negative",
                    1,
                    {-1, 0},
                    "noErfRelativeOrientation::setFixedPoints: ERROR: point -1 is not one of the 5 "
                    "points\n"},
        BadFixedSet{"Repeated",
                    2,
                    {2, 2},
                    "noErfRelativeOrientation::setFixedPoints: ERROR: point 2 given twice among 5 "
                    "points\n"}),
    [](const testing::TestParamInfo<BadFixedSet>& info) { return info.param.name; });

TEST(noErfRelativeOrientation, AddClampsTheAngles) {
    noErfRelativeOrientation f;
    f.init(vec({0.1}), vec({0.1}), vec({0.1}), vec({0.1}));
    qmVector x = vec({0.5, 0, 0, 1, 0, 0, 0, 2});
    // Six entries are enough: the only point is fixed, so the step has no depth part.
    qmVector dx = vec({0.25, -0.5, 1, 1, 0, 0});
    const qmVectorRef& n = f.add(x, dx);
    EXPECT_EQ(n[0], 0.75);
    EXPECT_EQ(n[1], -0.5);
    EXPECT_EQ(n[2], 1.0);
    // The rotation step of 1 acts as 0.35. Half of it, 0.175, becomes the quaternion's x, and w is
    // chosen to keep unit length, about 0.9846. The translation step of 1 is taken in full.
    EXPECT_NEAR(n[3], std::sqrt(1 - 0.175 * 0.175), 1e-15);
    EXPECT_NEAR(n[4], 0.175, 1e-15);
    EXPECT_EQ(n[5], 0.0);
    EXPECT_EQ(n[6], 0.0);
    EXPECT_EQ(n[7], 2.0);  // point 0 is fixed

    // A small turn about z composed on the right of a turn about x.
    const double c = std::cos(0.25), s = std::sin(0.25);
    qmVector x2 = vec({0, 0, 0, c, s, 0, 0, 2});
    qmVector dz = vec({0, 0, 0, 0, 0, -0.2});
    // Eigen's constructor takes w first, like the state. The step of -0.2 is below the clamp, so
    // its half, -0.1, goes straight into z and w is sqrt(1 - 0.01).
    const Eigen::Quaterniond want =
        Eigen::Quaterniond(c, s, 0, 0) * Eigen::Quaterniond(std::sqrt(1 - 0.01), 0, 0, -0.1);
    const qmVectorRef& n2 = f.add(x2, dz);
    EXPECT_NEAR(n2[3], want.w(), 1e-15);
    EXPECT_NEAR(n2[4], want.x(), 1e-15);
    // This component tells the order of the product: state times step gives y = 0.1 * sin(0.25),
    // about 0.025, while step times state would give the same size with a negative sign.
    EXPECT_NEAR(n2[5], want.y(), 1e-15);
    EXPECT_NEAR(n2[6], want.z(), 1e-15);
}

TEST(noErfRelativeOrientation, JacobianMatchesDifferences) {
    std::mt19937 rng(3);
    const std::vector<std::vector<int>> fixedSets = {{0}, {2}, {0, 3}, {1, 4, 5}};
    for (const auto& fixed : fixedSets) {
        for (int trial = 0; trial < 5; trial++) {
            const Correspondences c = makeCorrespondences(rng, 8, 0.002);
            noErfRelativeOrientation f;
            initFrom(f, c);
            // This has to follow init, because indices are checked against the number of points.
            f.setFixedPoints(int(fixed.size()), fixed.data());
            // Away from the truth, so the residuals are not zero.
            qmVector x = c.truth();
            std::normal_distribution<double> e(0, 0.05);
            for (int i = 0; i < x.getLength(); i++) x[i] += e(rng);
            // The noise also hit the quaternion, which is a rotation only at unit length. Its norm
            // is taken through a view of x[3..6] and divided out below.
            const real n =
                std::sqrt(qmVectorRef(4, x.array + 3).getInnerProduct(qmVectorRef(4, x.array + 3)));
            for (int i = 3; i < 7; i++) x[i] /= n;
            EXPECT_LT(jacobianMismatch(f, x, 1e-5), 1e-6) << "trial " << trial;
        }
    }
}

// From a start a few degrees and percent off, the estimator recovers the rig
// from correspondences with half a pixel of noise (focal length 800 pixels).
TEST(noErfRelativeOrientation, RecoversTheRigFromNoisyCorrespondences) {
    std::mt19937 rng(4);
    for (int n : {10, 30, 100}) {
        const Correspondences c = makeCorrespondences(rng, n, 0.5 / 800);
        noErfRelativeOrientation f;
        initFrom(f, c);
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.D.setDiagonal(1e-6);
        irls.absTolerance = 1e-12;
        irls.maxIterations = 20;
        perturbedStart(irls.x, c, rng);
        irls.estimate();
        const Eigen::Quaterniond q(irls.x[3], irls.x[4], irls.x[5], irls.x[6]);
        const double degrees = rotationErrorDegrees(q, c.rig.q);
        // The state holds the z translation multiplied by beta, so it is divided out before the
        // direction is compared with the rig's.
        const Eigen::Vector3d T(irls.x[0], irls.x[1], irls.x[2] / f.beta);
        // Images do not determine the length of T, so only its direction is tested. The min keeps
        // rounding from pushing the cosine above 1, where acos returns NaN.
        const double directionDegrees =
            std::acos(std::min(1.0, T.normalized().dot(c.rig.T.normalized()))) * 180 / M_PI;
        EXPECT_LT(degrees, 1.0) << n << " points";
        EXPECT_LT(directionDegrees, 5.0) << n << " points";
        // At the minimum the residual is at the noise level.
        EXPECT_LT(std::sqrt(irls.r.getInnerProduct(irls.r)), 4 * std::sqrt(2.0 * n) * 0.5 / 800)
            << n << " points";
    }
}

// The compact Jacobian is the dense one without its zeros, and the estimator
// on it takes the same steps to the same rig and covariance, holding
// nothing of the points' square: the m x p matrix is never made.
TEST(noErfRelativeOrientation, CompactFormGivesTheSameEstimate) {
    std::mt19937 rng(8);
    const Correspondences c = makeCorrespondences(rng, 60, 0.5 / 800);
    noErfRelativeOrientation dense, compact;
    initFrom(dense, c);
    // The flag is cleared before init, so that the dense matrix is not sized there.
    compact.denseJacobian = false;
    initFrom(compact, c);
    EXPECT_EQ(compact.jacobianMatrix.elementCount, 0);
    noIterativeReweightedLeastSquares a, b;
    a.init(dense);
    b.init(compact, true);
    EXPECT_EQ(b.J.elementCount, 0);
    EXPECT_EQ(b.H.elementCount, 0);
    // The compact estimator keeps only the six rig parameters here, where the dense one has 6 + 60
    // - 1 = 65 free ones.
    EXPECT_EQ(b.D.getWidth(), 6);
    perturbedStart(a.x, c, rng);
    // Both must begin at the same state, or their step counts and results could not be compared.
    b.x.copy(a.x);
    const qmMatrixRef& J = dense.jacobian(a.x);
    qmMatrix Jd(120, 6);
    qmVector single(120);
    std::vector<int> column(120);
    // Each row is split into its six rig derivatives, its one depth derivative and the dense
    // column that derivative belongs to. Row 5, for example, is point 2, whose column is 7 since
    // fixed point 0 has none.
    ASSERT_EQ(compact.compactJacobian(a.x, Jd, single, column), 1);
    for (int i = 0; i < 120; i++) {
        for (int k = 0; k < 6; k++) EXPECT_EQ(Jd[i][k], J[i][k]);
        for (int j = 6; j < J.getWidth(); j++)
            EXPECT_EQ(J[i][j], j == column[i] ? single[i] : 0) << i << " " << j;
    }
    EXPECT_EQ(compact.jacobianMatrix.elementCount, 0);
    for (noIterativeReweightedLeastSquares* e : {&a, &b}) {
        e->setRobustDefaults();
        e->estimate();
    }
    EXPECT_EQ(a.status, noStatus::Converged);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.steps, a.steps);
    for (int k = 0; k < a.x.getLength(); k++) EXPECT_NEAR(b.x[k], a.x[k], 1e-12) << k;
    qmMatrix ca(6, 6), cb(6, 6);
    ASSERT_EQ(a.covariance(ca), 0);
    ASSERT_EQ(b.covariance(cb), 0);
    // The tolerance is relative to each entry, because covariances of translation and rotation can
    // differ widely in size.
    for (int k = 0; k < 36; k++)
        EXPECT_NEAR(cb.array[k], ca.array[k], 1e-9 * std::fabs(ca.array[k]));
}

TEST(noErfRelativeOrientation, EvaluationsAllocateNothing) {
    std::mt19937 rng(5);
    const Correspondences c = makeCorrespondences(rng, 20, 0.0);
    noErfRelativeOrientation f;
    initFrom(f, c);
    const qmVector x = c.truth();
    qmVector dx(f.getFreeCount());
    dx.setConst(0.001);
    // Counting starts only here, after the model, the state and the step have claimed their
    // storage.
    tl::AllocCount::Scope scope;
    f(x);
    f.jacobian(x);
    f.add(x, dx);
    EXPECT_EQ(scope.count(), 0u);
}

// The camera-centred form against the truth computed directly: centres at
// z = -1/beta of the state's frames, X_right = R X_left + Tc there.
TEST(noErfRelativeOrientation, CameraCentredFormRoundTrips) {
    std::mt19937 rng(6);
    for (int trial = 0; trial < 10; trial++) {
        const Correspondences c = makeCorrespondences(rng, 6, 0.0);
        noErfRelativeOrientation f;
        initFrom(f, c);
        const qmVector x = c.truth();
        qmMatrix R(3, 3);
        qmVector Tc(3), depths(6);
        f.getRotation(x, R);
        f.getTranslation(x, Tc);
        // Moving the origin to the camera centre adds 1/beta to z in both views. With beta = 1, a
        // state depth of 1 is a camera depth of 2.
        const Eigen::Vector3d toCentre(0, 0, 1 / c.rig.bL);
        EXPECT_LT((toEigen(R) - c.rig.R).norm(), 1e-12);
        for (int i = 0; i < 6; i++) {
            const Eigen::Vector3d left = c.points[i] + toCentre;
            const Eigen::Vector3d right = c.rig.R * c.points[i] + c.rig.T + toCentre;
            EXPECT_LT((c.rig.R * left + toEigen(Tc) - right).norm(), 1e-12) << trial;
            depths[i] = f.getDepth(x, i);
            EXPECT_NEAR(depths[i], left.z(), 1e-12);
        }
        // Back to the state: the same numbers.
        qmVector back(x.getLength());
        // With depths given, setStart is the inverse of the three getters above.
        f.setStart(back, R, Tc, depths);
        EXPECT_LT((toEigen(back) - toEigen(x)).norm(), 1e-12) << trial;
        // Depths triangulated from the exact rig are the true ones.
        qmVector tri(x.getLength());
        // Without depths, setStart triangulates them from the points and the pose. A result of 0
        // means that it worked for every point; the looser tolerance leaves room for rounding
        // magnified by triangulation.
        EXPECT_EQ(f.setStart(tri, R, Tc), 0);
        EXPECT_LT((toEigen(tri) - toEigen(x)).norm(), 1e-9) << trial;
    }
}

// With the robust defaults and a start from a rig 10 degrees and 30 % off
// (depths triangulated from it), noise-free correspondences give the rig to
// rounding, every step free of allocation.
TEST(noErfRelativeOrientation, RobustDefaultsRecoverTheRigExactly) {
    std::mt19937 rng(7);
    for (int n : {8, 30, 200}) {
        const Correspondences c = makeCorrespondences(rng, n, 0.0);
        noErfRelativeOrientation f;
        initFrom(f, c);
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.setRobustDefaults();
        const Eigen::Quaterniond q =
            c.rig.q * Eigen::Quaterniond(Eigen::AngleAxisd(
                          10 * M_PI / 180, Eigen::Vector3d(0.3, 1, -0.2).normalized()));
        const Eigen::Vector3d centre(0, 0, 1 / c.rig.bL);
        // From X_right = R X_left + T, shifting both origins by the centre gives Tc = T + centre -
        // R * centre.
        const Eigen::Vector3d Tc = c.rig.T + centre - c.rig.R * centre;
        // The direction vector has a length of about 0.996, so the start is displaced by close to
        // 30 % of the baseline.
        qmVector Tstart =
            toQm(Eigen::VectorXd(Tc + 0.3 * Tc.norm() * Eigen::Vector3d(0.2, 0.6, -0.77)));
        qmMatrix Rstart = toQm(Eigen::MatrixXd(q.toRotationMatrix()));
        // The start goes into the estimator's own x, so it must come after init and before
        // estimate.
        f.setStart(irls.x, Rstart, Tstart);
        {
            tl::AllocCount::Scope scope;
            irls.estimate();
            EXPECT_EQ(scope.count(), 0u) << n;
        }
        EXPECT_EQ(irls.status, noStatus::Converged) << n;
        // Eight points leave a shallow valley that takes longer to follow.
        EXPECT_LT(irls.steps, n == 8 ? 100 : 25) << n;
        const Eigen::Quaterniond got(irls.x[3], irls.x[4], irls.x[5], irls.x[6]);
        EXPECT_LT(rotationErrorDegrees(got, c.rig.q), 1e-7) << n;
        // The scale is the start's (point 0 keeps its depth): compare
        // directions and the other depths in proportion.
        qmVector T(3);
        // Camera-centred translation and depths all grow by one common factor when the scale
        // changes. The state's own translation does not, as its origin lies a fixed 1/beta from
        // the camera, so it would be wrong to compare that one.
        f.getTranslation(irls.x, T);
        EXPECT_LT((toEigen(T).normalized() - Tc.normalized()).norm(), 1e-8) << n;
        // If the start put point 0 at 1.2 times its true camera depth, all the other depths should
        // come out 1.2 times too large as well. The loop skips point 0, which defines the factor.
        const double scale = f.getDepth(irls.x, 0) / (c.points[0].z() + 1 / c.rig.bL);
        for (int i = 1; i < n; i++)
            EXPECT_NEAR(f.getDepth(irls.x, i), scale * (c.points[i].z() + 1 / c.rig.bL),
                        1e-7 * scale * c.points[i].z())
                << n;
    }
}
