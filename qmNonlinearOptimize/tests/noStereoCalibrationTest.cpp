#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noStereoCalibration.h"
#include "qmNonlinearOptimize/tests/CalibrationScene.h"

using namespace tl::testing;

namespace {

struct RigCase {
    const char* name;
    double convergence, phi, roll, bL, bR;
};

// Side by side as the default start assumes, and rigs far from it: the
// right camera on the left, above, diagonal, rolled, strongly converging,
// with different focal lengths.
const RigCase rigCases[] = {
    {"SideBySide20", 20, 0, 0, 1.15, 1.15},     {"SideBySide60", 60, 0, 3, 1.15, 1.15},
    {"RightCameraOnTheLeft", 30, 180, 0, 1, 1}, {"Above", 25, 90, 0, 0.8, 1.2},
    {"DiagonalRolled", 45, 35, 30, 1.3, 0.9},   {"BelowRolledBack", 35, 250, -40, 1, 1.6},
    {"NarrowAndWide", 50, 10, 10, 0.5, 2.0},
};

}  // namespace

class ExactRecovery : public testing::TestWithParam<RigCase> {};

// Noise-free correspondences give the rig to rounding: R, the direction of
// T, |T| = the baseline asked for, and the depths in that scale.
TEST_P(ExactRecovery, FromNoiseFreeCorrespondences) {
    const RigCase& rc = GetParam();
    std::mt19937 rng(11);
    for (int n : {8, 40, 300}) {
        const CalibrationScene s =
            makeCalibrationScene(rng, n, rc.convergence, rc.phi, rc.roll, rc.bL, rc.bR, 0.0, 0.3);
        noStereoCalibration cal;
        cal.betaLeft = rc.bL;
        cal.betaRight = rc.bR;
        cal.baseline = 2.0;
        std::string why;
        ASSERT_EQ(cal.calibrate(s.uL, s.vL, s.uR, s.vR, &why), 0) << n << ": " << why;
        EXPECT_EQ(cal.status, noStatus::Converged);
        EXPECT_EQ(cal.points, n);
        // Eight points determine the rig less sharply: the residual reaches
        // rounding while the angles are still 1e-6 degrees off.
        const double tolerance = n == 8 ? 1e-5 : 1e-6;
        EXPECT_LT(angleDegrees(toEigen(cal.R), s.R), tolerance) << n;
        EXPECT_LT(directionDegrees(toEigen(cal.T), s.T), tolerance) << n;
        EXPECT_NEAR(toEigen(cal.T).norm(), 2.0, 1e-12);
        const double scale = 2.0 / s.T.norm();
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(cal.depths[i], scale * s.points[i].z(), 1e-7 * scale * s.points[i].z());
        EXPECT_LT(cal.rms, 1e-9);
        EXPECT_LT(cal.rotationUncertainty, 1e-4) << n;
        EXPECT_LT(cal.directionUncertainty, 1e-4) << n;
        EXPECT_NEAR(cal.axisAngle,
                    angleDegrees(Eigen::Matrix3d::Identity(), s.R) > 0
                        ? std::acos(s.R(2, 2)) * 180 / M_PI
                        : 0,
                    1e-6);
        EXPECT_GE(cal.starts, 1);

        // The linear method alone, on the same points.
        qmMatrix R(3, 3);
        qmVector T(3);
        ASSERT_EQ(noStereoCalibration::essentialMatrix(s.uL, s.vL, s.uR, s.vR, rc.bL, rc.bR, R, T),
                  0);
        EXPECT_LT(angleDegrees(toEigen(R), s.R), 1e-5) << n;
        EXPECT_LT(directionDegrees(toEigen(T), s.T), 1e-5) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(noStereoCalibration, ExactRecovery, testing::ValuesIn(rigCases),
                         [](const testing::TestParamInfo<RigCase>& info) {
                             return info.param.name;
                         });

// Half a pixel of noise (640-pixel frames) and a tenth of the points swapped
// for wrong matches anywhere in the view: the reweighted fit stays within a
// degree and finds them.
TEST(noStereoCalibration, NoisyWithOutliers) {
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> u(-0.4, 0.4);
    const CalibrationScene s = makeCalibrationScene(rng, 200, 30, 0, 2, 1.15, 1.15, 0.5 / 640);
    qmVector uR(s.uR), vR(s.vR);
    for (int i = 0; i < 200; i += 10) {
        uR[i] = u(rng);
        vR[i] = u(rng);
    }
    noStereoCalibration cal;
    cal.betaLeft = cal.betaRight = 1.15;
    std::string why;
    ASSERT_EQ(cal.calibrate(s.uL, s.vL, uR, vR, &why), 0) << why;
    EXPECT_LT(angleDegrees(toEigen(cal.R), s.R), 1.0);
    EXPECT_LT(directionDegrees(toEigen(cal.T), s.T), 1.0);
    // The final fit leaves them out, so they neither shift the rig nor
    // inflate the bound on its error.
    EXPECT_LE(angleDegrees(toEigen(cal.R), s.R), cal.rotationUncertainty);
    EXPECT_LE(directionDegrees(toEigen(cal.T), s.T), cal.directionUncertainty);
    EXPECT_LT(cal.rotationUncertainty, 0.5);
}

struct AccuracyCase {
    const char* name;
    int points;
    double noise;  // pixels of a 640-pixel frame
    double lateral, depth;
    double maxUncertainty;
    noStatus status;
    int wrong;  // correspondences swapped for wrong matches anywhere in the view
};

class Accuracy : public testing::TestWithParam<AccuracyCase> {};

// Every result says how far it may be off, and that bound holds: too few
// points or too narrow a spread for the accuracy asked for give Uncertain
// (with the rig still written, and a count of points that would do), enough
// give Converged within the bound. Among few points a wrong match cannot be
// told from noise and is kept, so it widens the bound (and pulls the rig);
// among many it is found and left out.
TEST_P(Accuracy, UncertaintyCoversTheErrorAndDecides) {
    const AccuracyCase& c = GetParam();
    std::mt19937 rng(14);
    for (int rig = 0; rig < 3; rig++) {
        SCOPED_TRACE(rig);
        CalibrationScene s = makeCalibrationScene(rng, c.points, 25 + 15 * rig, 5 * rig, 3, 1.15,
                                                  1.15, c.noise / 640, 1.0, c.lateral, c.depth);
        std::uniform_real_distribution<double> anywhere(-0.4, 0.4);
        for (int i = 0; i < c.wrong; i++) {
            s.uR[3 * i + 1] = anywhere(rng);
            s.vR[3 * i + 1] = anywhere(rng);
        }
        noStereoCalibration cal;
        cal.betaLeft = cal.betaRight = 1.15;
        cal.maxUncertainty = c.maxUncertainty;
        std::string why;
        const int failed = cal.calibrate(s.uL, s.vL, s.uR, s.vR, &why);
        EXPECT_EQ(cal.status, c.status) << noStatusName(cal.status) << ": " << why;
        const double rotation = angleDegrees(toEigen(cal.R), s.R);
        const double direction = directionDegrees(toEigen(cal.T), s.T);
        EXPECT_LE(rotation, cal.rotationUncertainty);
        EXPECT_LE(direction, cal.directionUncertainty);
        const double worst = std::max(cal.rotationUncertainty, cal.directionUncertainty);
        if (c.status == noStatus::Converged) {
            EXPECT_EQ(failed, 0) << why;
            EXPECT_LE(worst, c.maxUncertainty);
            EXPECT_EQ(cal.pointsWanted, 0);
        } else {
            EXPECT_EQ(failed, 1);
            EXPECT_GT(worst, c.maxUncertainty);
            EXPECT_NE(why.find("uncertain"), std::string::npos) << why;
            // The uncertainty falls as one over the root of the count.
            const double ratio = worst / c.maxUncertainty;
            EXPECT_EQ(cal.pointsWanted, int(std::ceil(c.points * ratio * ratio)));
            EXPECT_LT(rotation, 20) << "the rig found is still reported";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    noStereoCalibration, Accuracy,
    testing::Values(
        AccuracyCase{"FewPoints", 10, 0.5, 0.45, 0.4, 0.5, noStatus::Uncertain, 0},
        AccuracyCase{"NarrowSpread", 100, 0.5, 0.1, 0.05, 0.5, noStatus::Uncertain, 0},
        AccuracyCase{"ManyPoints", 400, 0.5, 0.45, 0.4, 0.5, noStatus::Converged, 0},
        AccuracyCase{"TighterBound", 400, 0.5, 0.45, 0.4, 0.02, noStatus::Uncertain, 0},
        AccuracyCase{"FewNoiseFree", 10, 0, 0.45, 0.4, 0.5, noStatus::Converged, 0},
        AccuracyCase{"FewPointsOneWrong", 20, 0.5, 0.45, 0.4, 0.5, noStatus::Uncertain, 1},
        AccuracyCase{"ManyPointsSomeWrong", 400, 0.5, 0.45, 0.4, 0.5, noStatus::Converged, 20}),
    [](const testing::TestParamInfo<AccuracyCase>& info) { return info.param.name; });

struct DegenerateCase {
    const char* name;
    const char* reason;
};

class Degenerate : public testing::TestWithParam<DegenerateCase> {};

// Data that cannot determine the rig say so, and leave R and T alone.
TEST_P(Degenerate, IsReportedAndWritesNothing) {
    const std::string name = GetParam().name;
    std::mt19937 rng(13);
    CalibrationScene s = makeCalibrationScene(rng, 30, 30, 0, 0, 1, 1, 0.0);
    if (name == "TooFew") {
        s = makeCalibrationScene(rng, 7, 30, 0, 0, 1, 1, 0.0);
    } else if (name == "OnALine") {
        for (int i = 0; i < 30; i++) {
            // Points along one 3-D line project onto a line in both views.
            const Eigen::Vector3d P =
                Eigen::Vector3d(-0.3, 0.1, 1.5) + 0.02 * i * Eigen::Vector3d(1, 0.2, 0.5);
            const Eigen::Vector3d PR = s.R * P + s.T;
            s.uL[i] = P.x() / P.z();
            s.vL[i] = P.y() / P.z();
            s.uR[i] = PR.x() / PR.z();
            s.vR[i] = PR.y() / PR.z();
        }
    } else if (name == "OneDepth") {
        std::uniform_real_distribution<double> lateral(-0.4, 0.4);
        for (int i = 0; i < 30; i++) {
            const Eigen::Vector3d P(lateral(rng), lateral(rng), 1.8);
            const Eigen::Vector3d PR = s.R * P + s.T;
            s.uL[i] = P.x() / P.z();
            s.vL[i] = P.y() / P.z();
            s.uR[i] = PR.x() / PR.z();
            s.vR[i] = PR.y() / PR.z();
        }
    } else if (name == "FewDistinct") {
        // The same three points over and over: a person standing still.
        const double uL[3] = {s.uL[0], s.uL[7], s.uL[14]}, vL[3] = {s.vL[0], s.vL[7], s.vL[14]};
        const double uR[3] = {s.uR[0], s.uR[7], s.uR[14]}, vR[3] = {s.vR[0], s.vR[7], s.vR[14]};
        for (int i = 0; i < 30; i++) {
            s.uL[i] = uL[i % 3];
            s.vL[i] = vL[i % 3];
            s.uR[i] = uR[i % 3];
            s.vR[i] = vR[i % 3];
        }
    } else if (name == "NotFinite") {
        s.uR[4] = std::nan("");
    }
    noStereoCalibration cal;
    std::string why;
    EXPECT_EQ(cal.calibrate(s.uL, s.vL, s.uR, s.vR, &why), 1);
    EXPECT_EQ(cal.status, noStatus::Degenerate);
    EXPECT_NE(why.find(GetParam().reason), std::string::npos) << why;
    EXPECT_TRUE(toEigen(cal.R).isIdentity(0.0));
    EXPECT_EQ(toEigen(cal.T).norm(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(noStereoCalibration, Degenerate,
                         testing::Values(DegenerateCase{"TooFew", "too few correspondences: 7"},
                                         DegenerateCase{"OnALine", "on a line"},
                                         DegenerateCase{"OneDepth", "no depth spread"},
                                         DegenerateCase{"FewDistinct", "do not determine"},
                                         DegenerateCase{"NotFinite", "not a finite number"}),
                         [](const testing::TestParamInfo<DegenerateCase>& info) {
                             return info.param.name;
                         });

TEST(noStereoCalibration, MismatchedLengthsAreRefused) {
    qmVector a(10), b(9);
    a.setConst(0.1);
    b.setConst(0.1);
    noStereoCalibration cal;
    std::string why;
    EXPECT_EQ(cal.calibrate(a, a, b, a, &why), 1);
    EXPECT_EQ(cal.status, noStatus::Degenerate);
    EXPECT_NE(why.find("length"), std::string::npos);
}
