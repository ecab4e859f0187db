// Triangulation of the stereo demo's projected truth, the smoothing of the
// tracks, and the JSON line written per frame pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "testsupport/AllocCount.h"
#include "tl3d/PartSmoother.h"
#include "tl3d/RecordReader.h"
#include "tl3d/ResultWriter.h"
#include "tl3d/StereoTracker.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

using tltest::demoRecord;

// J C J' of a left-frame covariance C at X, through the right camera when
// `rig` is given, against the image covariance the tracker published.
void expectProjectsTo(const double C[9], const double X[3], const StereoRig* rig,
                      const tlImagePoint& want) {
    double A[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, x[3] = {X[0], X[1], X[2]};
    if (rig) {
        std::copy(rig->R, rig->R + 9, A);
        for (int i = 0; i < 3; ++i)
            x[i] = A[3 * i] * X[0] + A[3 * i + 1] * X[1] + A[3 * i + 2] * X[2] + rig->T[i];
    }
    const double f = 1.0 / vlDemo3dScene::rig().beta;
    // J = f / Z [[1, 0, -X/Z], [0, 1, -Y/Z]] A
    const double j0[3] = {f / x[2], 0, -f * x[0] / (x[2] * x[2])};
    const double j1[3] = {0, f / x[2], -f * x[1] / (x[2] * x[2])};
    double J[2][3];
    for (int k = 0; k < 3; ++k) {
        J[0][k] = j0[0] * A[k] + j0[1] * A[3 + k] + j0[2] * A[6 + k];
        J[1][k] = j1[0] * A[k] + j1[1] * A[3 + k] + j1[2] * A[6 + k];
    }
    double S[2][2] = {};
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) S[a][b] += J[a][i] * C[3 * i + k] * J[b][k];
    const double tol = 1e-4 * want.suu;
    EXPECT_NEAR(S[0][0], want.suu, tol);
    EXPECT_NEAR(S[1][1], want.svv, tol);
    EXPECT_NEAR(S[0][1], want.suv, tol);
}

class DemoTruthFrames : public ::testing::TestWithParam<long> {};

// The published numbers are floats: "to rounding" means to what a float
// picture coordinate carries (about 1e-7 of the width), a fraction of a
// micrometre at these distances.
TEST_P(DemoTruthFrames, TriangulatingTheProjectedTruthRecoversIt) {
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    PartTriangulator tri(rig);
    const long n = GetParam();
    const tlPerson l = demoRecord(vlDemo3dScene::Left, n), r = demoRecord(vlDemo3dScene::Right, n);
    const vlDemo3dTruth truth = vlDemo3dScene::truth(n);
    const tlImagePoint* lp[3] = {&l.head, &l.leftHand, &l.rightHand};
    const tlImagePoint* rp[3] = {&r.head, &r.leftHand, &r.rightHand};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(::testing::Message() << "part " << p);
        Part3d out;
        ASSERT_EQ(tri.triangulate(*lp[p], *rp[p], out), 1);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.x[i], truth.left[p][i], 5e-6);
        EXPECT_LT(out.rayGap, 1e-6);
        // Two near views leave the depth extent of a blob open; what the
        // covariance must do is project back onto both image ellipses.
        const double C[9] = {out.cov[0], out.cov[3], out.cov[4], out.cov[3], out.cov[1],
                             out.cov[5], out.cov[4], out.cov[5], out.cov[2]};
        expectProjectsTo(C, out.x, nullptr, *lp[p]);
        expectProjectsTo(C, out.x, &rig, *rp[p]);
    }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheCycle, DemoTruthFrames,
                         ::testing::Values(0L, 37L, 150L, 299L, 444L, 599L));

TEST(PartTriangulator, ANeedsBothViews) {
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    PartTriangulator tri(rig);
    tlPerson l = demoRecord(0, 10), r = demoRecord(1, 10);
    Part3d out;
    l.head.valid = 0;
    EXPECT_EQ(tri.triangulate(l.head, r.head, out), 0);
    EXPECT_EQ(out.valid, 0);
    // Rays that meet behind the cameras are no point.
    tlImagePoint a = r.head, b = r.head;
    a.u = -0.3f;
    b.u = 0.3f;
    EXPECT_EQ(tri.triangulate(a, b, out), 0);
}

// A part moving at constant velocity, measured with noise: the smoothed
// track is steadier than the measurements and its velocity is right.
TEST(PartSmoother, SmoothsAConstantVelocityTrack) {
    PartSmoother s(0.01, 0.2);
    unsigned seed = 7;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return 0.01 * (((seed >> 8) % 2001) / 1000.0 - 1.0);
    };
    double pos[3], vel[3], lastRaw = 0, lastSmooth = 0, rawJitter = 0, smoothJitter = 0;
    for (int k = 0; k < 150; ++k) {
        const double t = 5000.0 + k / 30.0;
        const double x[3] = {0.5 * (t - 5000.0) + noise(), 0.1 + noise(), 1.5 + noise()};
        s.update(x, t, pos, vel);
        if (k >= 30) {
            rawJitter += std::fabs((x[1] - lastRaw));
            smoothJitter += std::fabs(pos[1] - lastSmooth);
        }
        lastRaw = x[1];
        lastSmooth = pos[1];
    }
    EXPECT_NEAR(vel[0], 0.5, 0.05);
    EXPECT_NEAR(vel[1], 0.0, 0.05);
    EXPECT_LT(smoothJitter, 0.5 * rawJitter);
}

// Time running backwards (a restarted server) or a long gap restarts the
// track at the measurement instead of ending the process.
TEST(PartSmoother, RestartsOnTimeGoingBackOrALongGap) {
    PartSmoother s(0.01, 1.0, 1.0);
    double pos[3], vel[3];
    const double a[3] = {0, 0, 1}, b[3] = {1, 1, 2};
    for (int k = 0; k < 10; ++k) s.update(a, 100 + k / 30.0, pos, vel);
    s.update(b, 50, pos, vel);
    EXPECT_DOUBLE_EQ(pos[0], 1.0);
    EXPECT_DOUBLE_EQ(vel[0], 0.0);
    s.update(a, 50, pos, vel);  // the same time again: a correction only
    EXPECT_LT(pos[0], 1.0);
    s.update(b, 60, pos, vel);  // ten seconds later
    EXPECT_DOUBLE_EQ(pos[2], 2.0);
}

TEST(ResultWriter, WritesOneParsableLinePerPair) {
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    StereoTracker tracker(rig);
    tlPerson l = demoRecord(0, 3), r = demoRecord(1, 3);
    r.rightHand.valid = 0;
    r.frameNumber = 77;
    Frame3d f;
    tracker.process(l, r, f);
    char buf[ResultWriter::lineCapacity];
    const std::string line(buf, ResultWriter::format(buf, sizeof buf, f));
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.rfind("{\"frameNumber\":3,\"timestampSec\":1000,\"timestampUsec\":99999,", 0),
              0u)
        << line;
    EXPECT_NE(line.find("\"rightFrameNumber\":77"), std::string::npos);
    EXPECT_NE(line.find("\"head\":{\"valid\":1,\"x\":"), std::string::npos) << line;
    EXPECT_NE(line.find("\"rightHand\":{\"valid\":0,\"x\":null"), std::string::npos) << line;
    // The head's z is the truth's to a micrometre (first measurement: no smoothing yet).
    const size_t z = line.find("\"z\":");
    EXPECT_NEAR(std::stod(line.substr(z + 4)), vlDemo3dScene::truth(3).left[0][2], 1e-6);

    tl::AllocCount::Scope scope;
    ResultWriter::format(buf, sizeof buf, f);
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
