/*
 * Checks the Kalman filter at several levels: the matrices its two constructors set up, one update
 * against the written-out equations, and a 400-step run against a second implementation in Eigen.
 * Expected values are written by hand or computed in Eigen, and expectMatrix compares the matrices
 * entry by entry. The simulated target comes from constantAcceleration, which keeps the noise-free
 * path beside the noisy one so that errors can be measured against the truth. The last tests cover
 * measurements that have to be refused and updates that must not allocate.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmKalmanFilter/qmKalmanFilter.h"
#include "testsupport/AllocCount.h"

using tl::testing::toEigen;

namespace {

// The default tolerance of 0 demands exact equality, which suits matrices that are set rather than
// computed; computed ones pass a tolerance such as 1e-12. A size mismatch ends only this helper,
// because ASSERT returns from the function it stands in, and the calling test goes on.
void expectMatrix(const qmMatrixRef& m, const Eigen::MatrixXd& want, double tol = 0.0) {
    ASSERT_EQ(m.getHeight(), want.rows());
    ASSERT_EQ(m.getWidth(), want.cols());
    for (int r = 0; r < want.rows(); r++)
        for (int c = 0; c < want.cols(); c++)
            EXPECT_NEAR(m[r][c], want(r, c), tol) << "at (" << r << ", " << c << ")";
}

// A target moving with constant acceleration in c coordinates, positions
// measured with Gaussian noise.
struct Trajectory {
    // Both vectors hold one entry per time step, so truth[k] and measured[k] belong to the same
    // instant.
    std::vector<Eigen::VectorXd> truth;
    std::vector<Eigen::VectorXd> measured;
};

// Samples lie at t = k dt, starting from t = 0. The seed is passed in so that a test sees the same
// noise on each run.
Trajectory constantAcceleration(int c, int count, double dt, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    Trajectory tr;
    for (int k = 0; k < count; k++) {
        const double t = k * dt;
        Eigen::VectorXd p(c), z(c);
        for (int i = 0; i < c; i++) {
            // Coordinate i starts at i + 1 with velocity 0.5 - i and acceleration 0.2 + 0.1 i. For
            // i = 0 at t = 2 this gives 1 + 1 + 0.4 = 2.4. The final checks of the tracking test
            // depend on these constants.
            p(i) = (i + 1.0) + (0.5 - i) * t + 0.5 * (0.2 + 0.1 * i) * t * t;
            z(i) = p(i) + noise(rng);
        }
        tr.truth.push_back(p);
        tr.measured.push_back(z);
    }
    return tr;
}

}  // namespace

TEST(qmKalmanFilter, ConstantAccelerationMatricesOneCoordinate) {
    qmKalmanFilter f(1, 1.0f, 3.0f, 1.0f);
    EXPECT_EQ(f.stateDimension, 3);
    EXPECT_EQ(f.measurementDimension, 1);
    EXPECT_EQ(f.spare, 0);
    Eigen::Matrix3d phi;
    phi << 1, 1, 0.5, 0, 1, 1, 0, 0, 1;
    expectMatrix(f.transitionMatrix, phi);
    expectMatrix(f.measurementMatrix, Eigen::RowVector3d(1, 0, 0));
    // The noise level 3 enters squared, and on the acceleration alone; position and velocity
    // become uncertain only through the transition.
    expectMatrix(f.processNoise, Eigen::Vector3d(0, 0, 9).asDiagonal().toDenseMatrix());
    expectMatrix(f.measurementNoise, Eigen::MatrixXd::Identity(1, 1));
    expectMatrix(f.pEstimate, 1e9 * Eigen::Matrix3d::Identity());
    expectMatrix(f.pPredicted, 1e9 * Eigen::Matrix3d::Identity());
    expectMatrix(f.identity, Eigen::Matrix3d::Identity());
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(f.xEstimate[i], 0.0);
        EXPECT_EQ(f.xPredicted[i], 0.0);
    }
}

TEST(qmKalmanFilter, ConstantAccelerationLayoutForSeveralCoordinates) {
    const int c = 2;
    // These values and the products formed from them are exact in binary (0.5 * dt * dt = 0.125, b
    // * b = 0.0625), so the comparisons below can keep zero tolerance.
    const double dt = 0.5, a = 2.0, b = 0.25;
    qmKalmanFilter f(c, a, b, dt);
    ASSERT_EQ(f.stateDimension, 6);
    ASSERT_EQ(f.measurementDimension, 2);
    Eigen::MatrixXd phi = Eigen::MatrixXd::Identity(6, 6);
    Eigen::MatrixXd h = Eigen::MatrixXd::Zero(2, 6);
    Eigen::MatrixXd q = Eigen::MatrixXd::Zero(6, 6);
    for (int i = 0; i < c; i++) {
        // The state is grouped by kind, not by coordinate: with c = 2, entries 0-1 are positions,
        // 2-3 velocities and 4-5 accelerations. Coordinate i therefore couples i, c + i and 2c +
        // i.
        phi(i, c + i) = dt;
        phi(i, 2 * c + i) = 0.5 * dt * dt;
        phi(c + i, 2 * c + i) = dt;
        h(i, i) = 1.0;
        q(2 * c + i, 2 * c + i) = b * b;
    }
    expectMatrix(f.transitionMatrix, phi);
    expectMatrix(f.measurementMatrix, h);
    expectMatrix(f.processNoise, q);
    expectMatrix(f.measurementNoise, a * a * Eigen::Matrix2d::Identity());
}

TEST(qmKalmanFilter, FirstUpdateFollowsTheMeasurement) {
    qmKalmanFilter f(1, 1.0f, 1.0f, 1.0f);
    qmVector z(1);
    z[0] = 5.0;
    f.update(z);
    // The prior variance 1e9 swamps R = 1.
    EXPECT_NEAR(f.xEstimate[0], 5.0, 1e-6);
    EXPECT_NEAR(f.zPredicted[0], 0.0, 0.0);
    EXPECT_NEAR(f.innovation[0], 5.0, 0.0);
    // The transition lifts the position variance to 1e9 * (1 + 1 + 0.25) = 2.25e9. Combined with R
    // = 1 it becomes 2.25e9 / (2.25e9 + 1), just under 1: the estimate is as uncertain as the
    // measurement.
    EXPECT_NEAR(f.pEstimate[0][0], 1.0, 1e-6);
}

TEST(qmKalmanFilter, GeneralConstructorCopiesItsMatrices) {
    double x0d[] = {1, 2}, p0d[] = {4, 1, 1, 3}, hd[] = {1, 1}, rd[] = {0.5},
           phid[] = {1, 0.1, 0, 1}, qd[] = {0.01, 0, 0, 0.02};
    qmVector x0(2, x0d);
    qmMatrix p0(2, 2, p0d), h(1, 2, hd), r(1, 1, rd), phi(2, 2, phid), q(2, 2, qd);
    qmKalmanFilter f(2, 1, x0, p0, h, r, phi, q);
    EXPECT_EQ(f.stateDimension, 2);
    EXPECT_EQ(f.measurementDimension, 1);
    EXPECT_TRUE(f.xEstimate == x0);
    EXPECT_TRUE(f.xPredicted == x0);
    EXPECT_TRUE(f.pEstimate == p0);
    EXPECT_TRUE(f.pPredicted == p0);
    EXPECT_TRUE(f.measurementMatrix == h);
    EXPECT_TRUE(f.measurementNoise == r);
    EXPECT_TRUE(f.transitionMatrix == phi);
    EXPECT_TRUE(f.processNoise == q);
    expectMatrix(f.identity, Eigen::Matrix2d::Identity());
    // The filter keeps copies, not views of the caller's storage.
    x0[0] = 99;
    EXPECT_EQ(f.xEstimate[0], 1.0);
}

// One cycle of the general filter against the textbook equations.
TEST(qmKalmanFilter, UpdateMatchesTheKalmanEquations) {
    // Phi is not symmetric, R is not diagonal and H is not square, so a transpose left out or a
    // product taken in the wrong order changes the result.
    double x0d[] = {1, -2, 0.5}, p0d[] = {2, 0.3, 0.1, 0.3, 1.5, -0.2, 0.1, -0.2, 1},
           hd[] = {1, 0, 0.5, 0, 1, -1}, rd[] = {0.4, 0.1, 0.1, 0.3},
           phid[] = {1, 0.2, 0, 0, 1, 0.2, 0.1, 0, 0.9},
           qd[] = {0.01, 0, 0, 0, 0.02, 0.005, 0, 0.005, 0.03}, zd[] = {1.7, -1.1};
    qmVector x0(3, x0d), z(2, zd);
    qmMatrix p0(3, 3, p0d), h(2, 3, hd), r(2, 2, rd), phi(3, 3, phid), q(3, 3, qd);
    qmKalmanFilter f(3, 2, x0, p0, h, r, phi, q);
    f.update(z);

    // The inputs can be read after the update because the filter works on its own copies.
    const Eigen::MatrixXd P = toEigen(p0), H = toEigen(h), R = toEigen(r), A = toEigen(phi),
                          Q = toEigen(q);
    const Eigen::VectorXd xm = A * toEigen(x0);
    const Eigen::MatrixXd Pm = A * P * A.transpose() + Q;
    const Eigen::MatrixXd S = H * Pm * H.transpose() + R;
    const Eigen::MatrixXd K = Pm * H.transpose() * S.inverse();
    const Eigen::VectorXd xp = xm + K * (toEigen(z) - H * xm);
    const Eigen::MatrixXd Pp = (Eigen::MatrixXd::Identity(3, 3) - K * H) * Pm;
    expectMatrix(f.pPredicted, Pm, 1e-12);
    expectMatrix(f.sInverse, S.inverse(), 1e-12);
    expectMatrix(f.gain, K, 1e-12);
    expectMatrix(f.pEstimate, Pp, 1e-12);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(f.xPredicted[i], xm(i), 1e-12);
        EXPECT_NEAR(f.xEstimate[i], xp(i), 1e-12);
        // The correction is the gain times the innovation, which is the step from the predicted to
        // the corrected state.
        EXPECT_NEAR(f.xCorrection[i], xp(i) - xm(i), 1e-12);
    }
}

// The filter on a noisy constant-acceleration target: after convergence the
// position error is below the measurement noise, and the estimates agree
// with a direct implementation of the same equations.
TEST(qmKalmanFilter, TracksConstantAccelerationBetterThanTheMeasurements) {
    const int c = 2, count = 400;
    const double dt = 0.1, sigma = 0.5;
    const Trajectory tr = constantAcceleration(c, count, dt, sigma, 1234u);
    qmKalmanFilter f(c, sigma, 0.01, dt);

    // The reference takes its matrices from the filter, so this test judges the recursion alone;
    // the layout tests above cover how the matrices are built.
    const Eigen::MatrixXd A = toEigen(f.transitionMatrix), H = toEigen(f.measurementMatrix),
                          Q = toEigen(f.processNoise), R = toEigen(f.measurementNoise);
    // The reference has to start from the filter's own initial state, zero with variance 1e9, or
    // the two runs would differ at first.
    Eigen::VectorXd x = Eigen::VectorXd::Zero(3 * c);
    Eigen::MatrixXd P = 1e9 * Eigen::MatrixXd::Identity(3 * c, 3 * c);

    qmVector z(c);
    double filterSq = 0, measuredSq = 0;
    int tail = 0;
    for (int k = 0; k < count; k++) {
        for (int i = 0; i < c; i++) z[i] = tr.measured[k](i);
        f.update(z);

        x = A * x;
        P = A * P * A.transpose() + Q;
        const Eigen::MatrixXd K = P * H.transpose() * (H * P * H.transpose() + R).inverse();
        x += K * (tr.measured[k] - H * x);
        P = (Eigen::MatrixXd::Identity(3 * c, 3 * c) - K * H) * P;

        // Errors are summed over the second half only, after the start-up from the vague prior has
        // died away: 200 steps of 2 coordinates, 400 squares in each sum.
        if (k >= count / 2) {
            for (int i = 0; i < c; i++) {
                filterSq += std::pow(f.xEstimate[i] - tr.truth[k](i), 2);
                measuredSq += std::pow(tr.measured[k](i) - tr.truth[k](i), 2);
                // The tolerance is relative for large positions and absolute near zero, since the
                // two implementations round differently.
                EXPECT_NEAR(f.xEstimate[i], x(i), 1e-6 * (1 + std::abs(x(i))));
            }
            tail += c;
        }
    }
    const double filterRms = std::sqrt(filterSq / tail);
    const double measuredRms = std::sqrt(measuredSq / tail);
    EXPECT_LT(filterRms, sigma);
    EXPECT_LT(filterRms, 0.5 * measuredRms);
    // Velocities and accelerations are recovered too.
    EXPECT_NEAR(f.xEstimate[c], 0.5 + 0.2 * (count - 1) * dt, 0.1);
    // Entry 2c is the acceleration of coordinate 0, which is 0.2 in the trajectory. The velocity
    // checked just before belongs to the last sample, t = 39.9: 0.5 + 7.98 = 8.48.
    EXPECT_NEAR(f.xEstimate[2 * c], 0.2, 0.05);
}

// A singular innovation covariance refuses the measurement: reported, the
// gain cleared and the prediction kept, never a gain from the uninverted
// matrix. The cases: a zero matrix, and a rank-1 2 x 2 whose rank drop
// shows only at the last pivot.
TEST(qmKalmanFilter, SingularInnovationCovarianceRefusesTheMeasurement) {
    struct Case {
        const char* name;
        double h[4], p0[4], r[4];
    };
    const Case cases[] = {{"ZeroH", {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 0, 0}},
                          {"RankOneLastPivot", {1, 0, 0, 1}, {0, 0, 0, 0}, {1, 2, 2, 4}},
                          {"RankOneThroughP", {1, 0, 0, 1}, {1, 3, 3, 9}, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        double zero2[] = {0, 0}, one[] = {1, 0, 0, 1}, zero4[] = {0, 0, 0, 0};
        qmVector x0(2, zero2), z(2, zero2);
        qmMatrix p0(2, 2, c.p0), h(2, 2, c.h), r(2, 2, c.r), phi(2, 2, one), q(2, 2, zero4);
        qmKalmanFilter f(2, 2, x0, p0, h, r, phi, q);
        // The measurement lies far from the predicted zero, so even a small leftover gain would
        // move the estimate and show up below.
        z[0] = 3.0;
        z[1] = -250.0;
        testing::internal::CaptureStderr();
        f.update(z);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "qmKalmanFilter::correct: ERROR: singular innovation covariance, measurement "
                  "refused\n")
            << c.name;
        EXPECT_EQ(f.correctionRefused, 1) << c.name;
        EXPECT_TRUE(f.xEstimate == f.xPredicted) << c.name;
        EXPECT_TRUE(f.pEstimate == f.pPredicted) << c.name;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(f.gain.array[i], 0.0) << c.name;
            EXPECT_TRUE(std::isfinite(f.pEstimate.array[i])) << c.name;
        }
        EXPECT_GE(f.pEstimate[0][0], 0.0) << c.name;
        EXPECT_GE(f.pEstimate[1][1], 0.0) << c.name;

        // The next regular measurement is taken again.
        f.measurementNoise.setDiagonal(1.0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(f.correct(z), 0) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(f.correctionRefused, 0) << c.name;
    }
}

// Once running, an update allocates nothing: every work matrix is a member
// and the small inversion works in place.
TEST(qmKalmanFilter, UpdateAllocatesNothing) {
    qmKalmanFilter f(3, 0.5f, 0.1f, 0.04f);
    qmVector z(3);
    z.setConst(1.0);
    // Counting starts here, after the filter and z have been built, so their own storage is not
    // included.
    tl::AllocCount::Scope scope;
    for (int k = 0; k < 10; k++) f.update(z);
    EXPECT_EQ(scope.count(), 0u);
}
