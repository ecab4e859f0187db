// Triangulation of the stereo demo's projected truth, the smoothing of the
// tracks, and the JSON line written per frame pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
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

// The 3 x 3 matrix of a part's six covariance numbers.
void fullCovariance(const Part3d& p, double C[3][3]) {
    const double* c = p.cov;
    const double m[3][3] = {{c[0], c[3], c[4]}, {c[3], c[1], c[5]}, {c[4], c[5], c[2]}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) C[i][j] = m[i][j];
}

// The smallest and largest eigenvalue of a symmetric 3 x 3 matrix
// (trigonometric solution of its characteristic cubic).
void eigenRange(const double A[3][3], double& lo, double& hi) {
    const double p1 = A[0][1] * A[0][1] + A[0][2] * A[0][2] + A[1][2] * A[1][2];
    const double q = (A[0][0] + A[1][1] + A[2][2]) / 3;
    const double p2 = (A[0][0] - q) * (A[0][0] - q) + (A[1][1] - q) * (A[1][1] - q) +
                      (A[2][2] - q) * (A[2][2] - q) + 2 * p1;
    const double p = std::sqrt(p2 / 6);
    if (p == 0) {
        lo = hi = q;
        return;
    }
    double B[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) B[i][j] = (A[i][j] - (i == j ? q : 0)) / p;
    const double det = B[0][0] * (B[1][1] * B[2][2] - B[1][2] * B[2][1]) -
                       B[0][1] * (B[1][0] * B[2][2] - B[1][2] * B[2][0]) +
                       B[0][2] * (B[1][0] * B[2][1] - B[1][1] * B[2][0]);
    const double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
    hi = q + 2 * p * std::cos(phi);
    lo = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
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
    }
}

// cov is what the image centres' scatter makes of the point: centres drawn
// from each view's Gaussian (shrunk a hundredfold, where the first order
// holds) and triangulated scatter as cov says, depth included.
TEST_P(DemoTruthFrames, CovarianceIsThatOfTheTriangulatedPoint) {
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    PartTriangulator tri(rig);
    const long n = GetParam();
    tlPerson l = demoRecord(vlDemo3dScene::Left, n), r = demoRecord(vlDemo3dScene::Right, n);
    std::mt19937 rng(static_cast<unsigned>(n));
    std::normal_distribution<double> unit;
    for (tlImagePoint* q : {&l.head, &r.head}) {
        q->suu *= 1e-4f;
        q->svv *= 1e-4f;
        q->suv *= 1e-4f;
    }
    Part3d mean;
    ASSERT_EQ(tri.triangulate(l.head, r.head, mean), 1);
    double C[3][3];
    fullCovariance(mean, C);
    // Each view's centre through the Cholesky factor of its Gaussian.
    auto draw = [&](const tlImagePoint& q, tlImagePoint& out) {
        const double a = std::sqrt(q.suu), b = q.suv / a, c = std::sqrt(q.svv - b * b);
        const double z0 = unit(rng), z1 = unit(rng);
        out = q;
        out.u = static_cast<float>(q.u + a * z0);
        out.v = static_cast<float>(q.v + b * z0 + c * z1);
    };
    const int samples = 4000;
    double S[3][3] = {};
    for (int k = 0; k < samples; ++k) {
        tlImagePoint a, b;
        draw(l.head, a);
        draw(r.head, b);
        Part3d p;
        ASSERT_EQ(tri.triangulate(a, b, p), 1);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) S[i][j] += (p.x[i] - mean.x[i]) * (p.x[j] - mean.x[j]);
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(::testing::Message() << "axis " << i);
        // Four thousand samples tell a variance to about 2 %.
        EXPECT_NEAR(S[i][i] / samples, C[i][i], 0.1 * C[i][i]);
    }
    // Depth is the least sure, by far.
    EXPECT_GT(C[2][2], 10 * C[0][0]);
}

// Over a whole run of the demo, every part's covariance is symmetric
// positive semi-definite: no eigenvalue below the rounding of the largest.
TEST(PartTriangulator, CovarianceIsPositiveSemiDefiniteOverARun) {
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    PartTriangulator tri(rig);
    int parts = 0, negative = 0;
    for (long n = 0; n < 600; ++n) {
        const tlPerson l = demoRecord(vlDemo3dScene::Left, n);
        const tlPerson r = demoRecord(vlDemo3dScene::Right, n);
        const tlImagePoint* lp[3] = {&l.head, &l.leftHand, &l.rightHand};
        const tlImagePoint* rp[3] = {&r.head, &r.leftHand, &r.rightHand};
        for (int p = 0; p < 3; ++p) {
            Part3d out;
            if (!tri.triangulate(*lp[p], *rp[p], out)) continue;
            double C[3][3], lo, hi;
            fullCovariance(out, C);
            eigenRange(C, lo, hi);
            ++parts;
            negative += lo < -1e-12 * hi;
            EXPECT_GT(hi, 0);
        }
    }
    EXPECT_EQ(parts, 1800);
    EXPECT_EQ(negative, 0);
    // An image covariance that is not one (suv beyond both variances) does
    // not make the point's covariance indefinite.
    tlPerson l = demoRecord(0, 10), r = demoRecord(1, 10);
    l.head.suv = 3 * std::sqrt(l.head.suu * l.head.svv);
    Part3d out;
    ASSERT_EQ(tri.triangulate(l.head, r.head, out), 1);
    double C[3][3], lo, hi;
    fullCovariance(out, C);
    eigenRange(C, lo, hi);
    EXPECT_GE(lo, -1e-12 * hi);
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
