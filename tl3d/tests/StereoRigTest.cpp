// The rig file: its form, its faults, and the frames it hands the stereo
// libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "qmComputeGeometry/cgTriangleStereo.h"
#include "tl3d/StereoRig.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

// Rig text goes through parse, read and write, and a finished rig is handed to cgTriangleStereo by
// setUp. The reading calls return 0 or 1 and explain a failure in their last argument, so the
// tests look at both. The demo scene's rig supplies the numbers for the round trip and the
// geometry check.
const char* const kGood =
    "# a rig\n"
    "beta-left 1.2   # left\n"
    "\n"
    "beta-right 1.1\n"
    "R 1 0 0  0 1 0  0 0 1\n"
    "T -0.3 0 0.01\n";

TEST(StereoRig, ReadsTheDocumentedForm) {
    std::istringstream in(kGood);
    StereoRig r;
    std::string why;
    ASSERT_EQ(r.parse(in, "good", why), 0) << why;
    EXPECT_DOUBLE_EQ(r.betaLeft, 1.2);
    EXPECT_DOUBLE_EQ(r.betaRight, 1.1);
    EXPECT_DOUBLE_EQ(r.T[0], -0.3);
    EXPECT_DOUBLE_EQ(r.T[2], 0.01);
    EXPECT_DOUBLE_EQ(r.R[4], 1.0);
    EXPECT_TRUE(r.complete());
}

TEST(StereoRig, RejectsMalformedFilesNamingTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"R 1 0 0 0 1 0 0 0 1\n", "T is missing"},
        {"T 1 2 3\n", "R is missing"},
        {"R 1 0 0 0 1 0 0 0\nT 0 0 0\n", "line 1: R needs 9 numbers"},
        {"R 1 0 0 0 1 0 0 0 1 5\nT 0 0 0\n", "line 1: R needs 9 numbers"},
        {"R 1 0 0 0 1 0 0 0 1\nT 0 0 x\n", "line 2: T needs 3 numbers"},
        {"R 2 0 0 0 1 0 0 0 1\nT 0 0 0\n", "line 1: R is not a rotation"},
        {"R -1 0 0 0 -1 0 0 0 -1\nT 0 0 0\n", "line 1: R is not a rotation"},
        {"R 1 0 0 0 1 0 0 0 1\nR 1 0 0 0 1 0 0 0 1\n", "line 2: R given twice"},
        {"beta 1\nbeta-left 2\n", "line 2: beta-left given twice"},
        {"beta -1\n", "line 1: beta needs one positive number"},
        {"rotation 1 0 0\n", "line 1: unknown keyword \"rotation\""},
        {"T nan 0 0\n", "line 1: T needs 3 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        StereoRig r;
        // A marker to detect partial writes: the case "T 1 2 3" holds a valid T and fails only for
        // want of R, so a parser storing values as it goes would leave 1 here.
        r.T[0] = 42;
        std::string why;
        EXPECT_EQ(r.parse(in, "bad.rig", why), 1);
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
        EXPECT_NE(why.find("bad.rig"), std::string::npos) << why;
        EXPECT_EQ(r.T[0], 42) << "a failed read must leave the rig alone";
    }
}

TEST(StereoRig, MissingFileSaysSo) {
    StereoRig r;
    std::string why;
    EXPECT_EQ(r.read("/nonexistent/dir/x.rig", why), 1);
    EXPECT_NE(why.find("cannot open rig file \"/nonexistent/dir/x.rig\""), std::string::npos)
        << why;
}

TEST(StereoRig, WriteReadsBackExactly) {
    const StereoRig demo = StereoRig::fromDemo(vlDemo3dScene::rig());
    const std::string path = ::testing::TempDir() + "/tl3d_rig_roundtrip.rig";
    std::string why;
    ASSERT_EQ(demo.write(path, why), 0) << why;
    StereoRig back;
    ASSERT_EQ(back.read(path, why), 0) << why;
    // Equality is exact, so the written text must carry enough digits to restore each double bit
    // for bit; 17 significant ones always do.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(back.R[i], demo.R[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.T[i], demo.T[i]);
    EXPECT_EQ(back.betaLeft, demo.betaLeft);
    EXPECT_EQ(back.betaRight, demo.betaRight);
    std::remove(path.c_str());
}

// The libraries' frames sit 1/beta in front of the optical centres; a point
// taken through both conventions must land on the same image coordinates.
TEST(StereoRig, SetUpGivesTheLibrariesTheSameGeometry) {
    StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    rig.betaRight = 0.9;  // unequal cameras show a wrong offset at once
    cgTriangleStereo tri;
    rig.setUp(tri);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(tri.R[i][j], rig.R[3 * i + j], 1e-12);
    const double X[3] = {0.2, -0.1, 1.7};  // left camera centred
    // Camera-centred projection: u = (1/b) X / Z.
    double Xr[3];
    for (int i = 0; i < 3; ++i)
        Xr[i] = rig.R[3 * i] * X[0] + rig.R[3 * i + 1] * X[1] + rig.R[3 * i + 2] * X[2] + rig.T[i];
    const double uR = Xr[0] / (rig.betaRight * Xr[2]), vR = Xr[1] / (rig.betaRight * Xr[2]);
    // The libraries' model: P = X - (0, 0, 1/b), u = P_x / (1 + b P_z).
    const double P[3] = {X[0], X[1], X[2] - 1.0 / rig.betaLeft};
    // For Pr to equal Xr - (0, 0, 1/bR), tri.T must be T + R (0, 0, 1/bL) - (0, 0, 1/bR). Then 1 +
    // bR * Pr_z is bR * Xr_z, the denominator used for uR and vR.
    double Pr[3];
    for (int i = 0; i < 3; ++i)
        Pr[i] = tri.R[i][0] * P[0] + tri.R[i][1] * P[1] + tri.R[i][2] * P[2] + tri.T[i];
    EXPECT_NEAR(Pr[0] / (1 + tri.bR * Pr[2]), uR, 1e-12);
    EXPECT_NEAR(Pr[1] / (1 + tri.bR * Pr[2]), vR, 1e-12);
}

}  // namespace
