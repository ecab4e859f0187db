/*
 * Exercises a two-view ellipse residual from construction through free-set choice, residual,
 * Jacobian and update to a linear start and a full fit. The state holds ten numbers: centre, unit
 * quaternion with w first, three axis lengths. A step has at most nine, because the quaternion
 * turns by three angles. The measurement also holds ten, five per image: the mean, then the
 * covariance entries uu, vv and uv. Random scenes come from a generator seeded in the test that
 * uses them, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noErfBlob.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"
#include "qmNonlinearOptimize/tests/BlobScene.h"
#include "qmNonlinearOptimize/tests/FiniteDifference.h"
#include "testsupport/AllocCount.h"

using namespace tl::testing;

namespace {

// init keeps a free set chosen earlier, so tests may call setFree before this helper.
void initFrom(noErfBlob& f, const BlobScene& s) {
    f.init(toQm(s.measurement), s.rig.bL, toQm(Eigen::VectorXd(s.rig.T)), toQm(s.rig.q));
}

// Flags in step order: centre 0 to 2, rotation 3 to 5, axis lengths 6 to 8.
const int kAllFree[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

TEST(noErfBlob, ConstructionFreesAllNine) {
    noErfBlob f;
    EXPECT_EQ(f.inited, 0);
    EXPECT_EQ(f.freeCount, 9);
    // freeIndex maps a Jacobian column to its parameter, which is the identity while all nine are
    // free.
    for (int i = 0; i < 9; i++) EXPECT_EQ(f.freeIndex[i], i);
    EXPECT_EQ(f.getResidualCount(), 10);
    EXPECT_EQ(f.getStateLength(), 10);
    EXPECT_EQ(f.getFreeCount(), 9);
    EXPECT_EQ(f.measurement.getLength(), 10);
    EXPECT_EQ(f.R.getWidth(), 3);
}

TEST(noErfBlob, SetFreeChoosesColumns) {
    noErfBlob f;
    // Any nonzero flag frees its parameter, so the 7 counts like a 1. Parameters 1, 4, 6 and 8
    // become columns 0 to 3, and the Jacobian is resized at once, before any init.
    const int flags[9] = {0, 1, 0, 0, 7, 0, 1, 0, 1};
    f.setFree(flags);
    EXPECT_EQ(f.freeCount, 4);
    EXPECT_EQ(f.freeIndex[0], 1);
    EXPECT_EQ(f.freeIndex[1], 4);
    EXPECT_EQ(f.freeIndex[2], 6);
    EXPECT_EQ(f.freeIndex[3], 8);
    EXPECT_EQ(f.jacobianMatrix.getWidth(), 4);
    EXPECT_EQ(f.jacobianMatrix.getHeight(), 10);
}

TEST(noErfBlob, EmptyFreeSetIsRefused) {
    noErfBlob f;
    // The remaining entries are zero-filled, so this asks for no columns at all. The refusal must
    // leave the earlier nine in force and record its reason in setupStatus and setupWhy.
    const int none[9] = {0};
    testing::internal::CaptureStderr();
    f.setFree(none);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "noErfBlob::setFree: ERROR: no free parameter; free set unchanged\n");
    EXPECT_EQ(f.setupStatus, noStatus::Degenerate);
    EXPECT_EQ(f.setupWhy, "no free parameter; free set unchanged");
    EXPECT_EQ(f.freeCount, 9);
    EXPECT_EQ(f.getFreeCount(), 9);
    // The six omitted flags are zero, leaving three free. An accepted set also clears the earlier
    // Degenerate status.
    const int some[9] = {1, 1, 1};
    f.setFree(some);
    EXPECT_EQ(f.setupStatus, noStatus::NotRun);
    EXPECT_EQ(f.freeCount, 3);
}

TEST(noErfBlob, BothInitFormsAgree) {
    std::mt19937 rng(1);
    const BlobScene s = randomBlob(rng);
    noErfBlob a, b;
    initFrom(a, s);
    const Eigen::VectorXd& m = s.measurement;
    Eigen::Matrix2d cl, cr;
    // The packed order is uu, vv, uv, so entry 4 goes to both off-diagonal places and entry 3 to
    // the lower right. Swapping 3 and 4 here would break the exact comparison below.
    cl << m(2), m(4), m(4), m(3);
    cr << m(7), m(9), m(9), m(8);
    b.init(toQm(Eigen::VectorXd(m.head<2>())), toQm(Eigen::MatrixXd(cl)),
           toQm(Eigen::VectorXd(m.segment<2>(5))), toQm(Eigen::MatrixXd(cr)), s.rig.bL,
           toQm(Eigen::VectorXd(s.rig.T)), toQm(s.rig.q));
    EXPECT_EQ(a.inited, 1);
    EXPECT_TRUE(a.measurement == b.measurement);
    EXPECT_TRUE(a.covL == b.covL);
    EXPECT_TRUE(a.covR == b.covR);
    EXPECT_TRUE(a.t == b.t);
    EXPECT_TRUE(a.q == b.q);
    // R is derived from the quaternion, so rounding is allowed here, unlike for the stored inputs.
    EXPECT_LT((toEigen(a.R) - s.rig.R).norm(), 1e-15);
    EXPECT_EQ(a.beta, s.rig.bL);
}

TEST(noErfBlob, BlobOnTheOpticalAxis) {
    const double Z = 3, L = 0.2, beta = 0.5;
    // A sphere of radius 0.2 at depth 3 with no rotation. The divisor is 1 + 0.5 * 3 = 2.5, so
    // both variances are 0.04 / 6.25 = 0.0064. On the axis a change of depth does not move the
    // image to first order, so the depth extent adds nothing.
    double xd[10] = {0, 0, Z, 1, 0, 0, 0, L, L, L};
    qmVector x(10, xd), out(5);
    noErfBlob::forward(out, x, beta);
    const double d = 1 + beta * Z;
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_NEAR(out[2], L * L / (d * d), 1e-16);
    EXPECT_NEAR(out[3], L * L / (d * d), 1e-16);
    EXPECT_NEAR(out[4], 0.0, 1e-16);
}

TEST(noErfBlob, ResidualVanishesAtTheTruth) {
    std::mt19937 rng(2);
    for (int trial = 0; trial < 10; trial++) {
        const BlobScene s = randomBlob(rng);
        noErfBlob f;
        initFrom(f, s);
        const Eigen::VectorXd r = toEigen(f(s.state()));
        // The bound leaves room for rounding only, so scene and residual must agree on image model
        // and entry order.
        EXPECT_LT(r.cwiseAbs().maxCoeff(), 1e-15) << "trial " << trial;
    }
}

TEST(noErfBlob, AddWithZeroStepKeepsTheState) {
    noErfBlob f;
    std::mt19937 rng(3);
    const BlobScene s = randomBlob(rng);
    const qmVector x = s.state();
    qmVector dx(9);
    dx.setConst(0.0);
    const Eigen::VectorXd back = toEigen(f.add(x, dx));
    EXPECT_LT((back - toEigen(x)).norm(), 1e-15);
}

TEST(noErfBlob, AddPlacesFreeStepsAndTurnsTheBlob) {
    noErfBlob f;
    // Parameters 1, 5 and 8 are free, so the compact step means 0.5 along y, 0.2 about z and -0.05
    // on the third length. Lengths sit one place later in the state than in the step, because the
    // quaternion takes four slots: parameter 8 is x[9], 0.3 - 0.05 = 0.25.
    const int flags[9] = {0, 1, 0, 0, 0, 1, 0, 0, 1};
    f.setFree(flags);
    double xd[10] = {1, 2, 3, 1, 0, 0, 0, 0.1, 0.2, 0.3}, dd[3] = {0.5, 0.2, -0.05};
    qmVector x(10, xd), dx(3, dd);
    const qmVectorRef& n = f.add(x, dx);
    EXPECT_EQ(n[0], 1.0);
    EXPECT_EQ(n[1], 2.5);
    EXPECT_EQ(n[2], 3.0);
    // 0.2 rad about z: the increment (sqrt(1 - 0.1^2), 0, 0, 0.1).
    EXPECT_NEAR(n[3], std::sqrt(0.99), 1e-15);
    EXPECT_NEAR(n[6], 0.1, 1e-15);
    EXPECT_EQ(n[9], 0.25);
    EXPECT_EQ(n[7], 0.1);
    // The input state must stay untouched: central differences step from the same x twice per
    // column.
    EXPECT_EQ(x[1], 2.0);
}

// Closed-form Jacobians against central differences of the residuals at
// random states, for several free sets.
TEST(noErfBlob, JacobianMatchesDifferences) {
    // The sets with gaps catch columns written to the wrong place. With only orientation or only
    // lengths free, the image mean rows are zero, and the mismatch scales their error by 1e6, so
    // the 1e-6 bound demands 1e-12 there.
    const int sets[][9] = {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0, 0, 0},
                           {0, 0, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1, 1},
                           {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 1, 1, 0, 0, 1, 1, 0}};
    std::mt19937 rng(4);
    for (const auto& flags : sets) {
        for (int trial = 0; trial < 10; trial++) {
            const BlobScene s = randomBlob(rng);
            noErfBlob f;
            f.setFree(flags);
            initFrom(f, s);
            EXPECT_LT(jacobianMismatch(f, s.state(), 1e-5), 1e-6) << "trial " << trial;
        }
    }
}

// Only the centre free: the covariance rows keep the centre's effect on the
// projection, the same columns as with all nine free.
TEST(noErfBlob, CentreOnlyJacobianIsTheFirstThreeColumns) {
    std::mt19937 rng(5);
    const BlobScene s = randomBlob(rng);
    noErfBlob all, centre;
    initFrom(all, s);
    const int flags[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
    centre.setFree(flags);
    initFrom(centre, s);
    const Eigen::MatrixXd J9 = toEigen(all.jacobian(s.state()));
    const Eigen::MatrixXd J3 = toEigen(centre.jacobian(s.state()));
    ASSERT_EQ(J3.cols(), 3);
    // Exact equality: freeing fewer parameters may drop columns but not change the arithmetic of
    // the rest.
    EXPECT_EQ((J3 - J9.leftCols(3)).norm(), 0.0);
    EXPECT_GT(J3.block(2, 0, 3, 3).norm(), 0.0);
    // The image means do not depend on orientation or lengths.
    EXPECT_EQ(J9.block(0, 3, 2, 6).norm(), 0.0);
    EXPECT_EQ(J9.block(5, 3, 2, 6).norm(), 0.0);
}

TEST(noErfBlob, JacobianWidthMismatchIsReported) {
    std::mt19937 rng(6);
    const BlobScene s = randomBlob(rng);
    noErfBlob f;
    initFrom(f, s);
    // Five columns against nine free parameters; the message gives the actual width first, then
    // the expected one.
    f.jacobianMatrix.set(10, 5);
    testing::internal::CaptureStderr();
    f.jacobian(s.state());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "noErfBlob::jacobian: ERROR: 5, 9\n");
}

TEST(noErfBlob, VerboseTracesJacobianAndUpdate) {
    std::mt19937 rng(7);
    const BlobScene s = randomBlob(rng);
    noErfBlob f;
    initFrom(f, s);
    noErfBlob::verbose = 1;
    testing::internal::CaptureStderr();
    f.jacobian(s.state());
    qmVector dx(9);
    dx.setConst(0.01);
    f.add(s.state(), dx);
    const std::string err = testing::internal::GetCapturedStderr();
    // The flag is static and so shared by all instances. It is reset before the assertions, since
    // a failing ASSERT leaves the test early and would keep tracing on for later tests.
    noErfBlob::verbose = 0;
    size_t at = 0;
    for (const char* label :
         {"Rb= \n", "Rc= \n", "JRcRb= \n", "dC2_dD= \n", "dD_dw= \n", "dC2_dw= \n",
          "J (after dC2_dw)= \n", "Rb= \n", "x= ", "dx= ", "q(x)= ", "dw(x)= ", "q(xn)= "}) {
        // Each search starts where the last label was found, which checks the order of the trace
        // as well as its content.
        const size_t found = err.find(label, at);
        ASSERT_NE(found, std::string::npos) << label;
        at = found;
    }
    EXPECT_NE(err.find("dw(x)=  0.01 0.01 0.01\n"), std::string::npos);

    testing::internal::CaptureStderr();
    f.jacobian(s.state());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(noErfBlob, LinearInitFindsTheCentre) {
    std::mt19937 rng(8);
    for (int trial = 0; trial < 10; trial++) {
        const BlobScene s = randomBlob(rng);
        noErfBlob f;
        initFrom(f, s);
        qmVector x(10);
        f.computeLinearInit(x);
        // Exact images triangulate to the centre (with the cameras' beta).
        EXPECT_LT((toEigen(x).head<3>() - s.centre).norm(), 1e-9 * s.centre.norm());
        // A rotation about the optical axis.
        EXPECT_EQ(x[4], 0.0);
        EXPECT_EQ(x[5], 0.0);
        EXPECT_NEAR(x[3] * x[3] + x[6] * x[6], 1.0, 1e-15);
        EXPECT_GT(x[7], 0.0);
        // The two lengths taken from the ellipse come smaller first, and the third is their mean.
        EXPECT_LE(x[7], x[8]);
        EXPECT_DOUBLE_EQ(x[9], 0.5 * (x[7] + x[8]));
    }
}

TEST(noErfBlob, LinearInitOfAnIsotropicEllipse) {
    noErfBlob f;
    // Circles of variance 0.004 in both images, with no preferred axis. The baseline is 1 along x
    // and the disparity 0.1 + 0.15 = 0.25, so the divisor is 1 / 0.25 = 4 and the depth (4 - 1) /
    // 0.5 = 6. The expected length is then sqrt(0.004) * 4 * sqrt(0.8), about 0.226.
    double m[10] = {0.1, 0.05, 0.004, 0.004, 0, -0.15, 0.05, 0.004, 0.004, 0};
    double td[3] = {-1, 0, 0};
    f.init(qmVector(10, m), 0.5, qmVector(3, td), qmUnitQuaternion());
    qmVector x(10);
    f.computeLinearInit(x);
    EXPECT_DOUBLE_EQ(x[7], x[8]);
    EXPECT_DOUBLE_EQ(x[8], x[9]);
    EXPECT_NEAR(x[7], std::sqrt(0.004) * (1 + 0.5 * x[2]) * std::sqrt(0.8), 1e-15);
}

TEST(noErfBlobDeathTest, LinearInitNeedsMeasurements) {
    noErfBlob f;
    qmVector x(10);
    // The call runs in a child process, whose error output must contain this word.
    EXPECT_DEATH(f.computeLinearInit(x), "inited");
}

// From noise-free ellipses the damped estimator started at the linear
// initialisation reaches the centre and explains both ellipses; the
// covariance it finds differs from the truth only in the part two views
// cannot see.
TEST(noErfBlob, FitConvergesFromTheLinearInit) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 10; trial++) {
        const BlobScene s = randomBlob(rng);
        noErfBlob f;
        f.setFree(kAllFree);
        initFrom(f, s);
        noIterativeReweightedLeastSquares irls;
        // init must come before computeLinearInit, which writes its start into the estimator's own
        // x.
        irls.init(f);
        configureBlobFit(irls, 200);
        f.computeLinearInit(irls.x);
        irls.estimate();
        const qmVector x(irls.x);
        EXPECT_LT(toEigen(f(x)).norm(), 1e-9) << "trial " << trial;
        EXPECT_LT((toEigen(x).head<3>() - s.centre).norm(), 1e-9) << "trial " << trial;

        const Eigen::Quaterniond qf(x[3], x[4], x[5], x[6]);
        const Eigen::Vector3d Lf(x[7], x[8], x[9]);
        // The covariance is compared rather than quaternion and lengths, because reordered or
        // flipped axes describe the same ellipsoid.
        const Eigen::Matrix3d Cf =
            qf.toRotationMatrix() * Lf.cwiseAbs2().asDiagonal() * qf.toRotationMatrix().transpose();
        const Eigen::Vector3d XR = s.rig.R * s.centre + s.rig.T;
        // Dividing by 1 + beta Z is a pinhole projection from the point at depth -1 / beta, so d1
        // is the left viewing ray through the centre. d2 is the right one, turned into the left
        // frame.
        const Eigen::Vector3d d1 = s.centre + Eigen::Vector3d(0, 0, 1 / s.rig.bL);
        const Eigen::Vector3d d2 = s.rig.R.transpose() * (XR + Eigen::Vector3d(0, 0, 1 / s.rig.bL));
        // An image covariance does not change when a term with its own ray on one side is added.
        // This symmetric product has d1 on one side and d2 on the other in both terms, so neither
        // view sees it. Unit norm makes the elementwise sum below the coefficient of the
        // projection that removes it.
        const Eigen::Matrix3d blind = (d1 * d2.transpose() + d2 * d1.transpose()).normalized();
        const Eigen::Matrix3d diff = Cf - s.covariance();
        EXPECT_LT((diff - (diff.cwiseProduct(blind).sum()) * blind).norm(),
                  1e-6 * s.covariance().norm())
            << "trial " << trial;
    }
}

TEST(noErfBlob, EvaluationsAllocateNothing) {
    std::mt19937 rng(10);
    const BlobScene s = randomBlob(rng);
    noErfBlob f;
    initFrom(f, s);
    const qmVector x = s.state();
    qmVector dx(9);
    dx.setConst(0.001);
    // State and step are built before the scope opens, so that their own storage is not counted.
    tl::AllocCount::Scope scope;
    f(x);
    f.jacobian(x);
    f.add(x, dx);
    EXPECT_EQ(scope.count(), 0u);
}
