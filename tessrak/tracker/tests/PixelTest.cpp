// The per-pixel tests: loading from UYVY, the strict colour test and the
// colour-and-ownership test with its tie, ratio and far-blob cases.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/Pixel.h"
#include "testsupport/FrameMaker.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// Colour class: mean (100, 100, 100), identity inverse covariance, so a
// pixel's squared distance is the sum of its squared byte differences.
class PixelTest : public testing::Test {
  protected:
    // The two thresholds are static members of Pixel, shared by all its instances, so they are set
    // again before each test. Without that, a value changed by one test, as
    // ColourThresholdIsTheClassWideValue does with thresh2, would carry over into the next.
    void SetUp() override {
        tl::setColourModel(colour, vliYUVPixel(100, 100, 100));
        Pixel::thresh2 = 9.0f;
        Pixel::mutualThresh = 0.8f;
        pixel.coords = Coords(0, 0);
    }
    // Writes the colour straight into the pixel, bypassing set(), so the classify tests need no
    // image and can use values that are not whole bytes.
    void setColour(float y, float u, float v) {
        pixel.yuv[0] = y;
        pixel.yuv[1] = u;
        pixel.yuv[2] = v;
    }

    qmGaussianInv colour;
    Pixel pixel;
};

// Two pixels share one U and one V, and only the luma differs within a pair. Pixel 2 starts the
// second pair at byte 4, so it takes U 20, Y 21 and V 22, stored in the order Y, U, V as {21, 20,
// 22}.
TEST_F(PixelTest, SetLoadsLumaAndSharedChromaOfItsPair) {
    unsigned char bytes[8] = {10, 11, 12, 13, 20, 21, 22, 23};  // U Y V Y, U Y V Y
    vliYUVImageRef im(4, 1, bytes);
    const float expected[4][3] = {{11, 10, 12}, {13, 10, 12}, {21, 20, 22}, {23, 20, 22}};
    for (int u = 0; u < 4; ++u) {
        pixel.coords = Coords(u, 0);
        pixel.set(im);
        EXPECT_EQ(Pixel::index_tmp, u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pixel.yuv[k], expected[u][k]) << u << " " << k;
    }
}

// A frame wider than it is high, with a pixel off the first row, tells the width from the height
// as row stride: 2 * 6 + 3 = 15, where the height would give 2 * 3 + 3 = 9.
TEST_F(PixelTest, SetAddressesRowByImageWidth) {
    tl::FrameMaker frame(6, 3);
    frame.setPixel(3, 2, vliYUVPixel(77, 66, 55));
    pixel.coords = Coords(3, 2);
    pixel.set(frame.image());
    EXPECT_EQ(Pixel::index_tmp, 15);
    EXPECT_EQ(pixel.yuv[0], 77);
    EXPECT_EQ(pixel.yuv[1], 66);
    EXPECT_EQ(pixel.yuv[2], 55);
}

// With U and V held at the mean, maha2 is (y - 100) squared, so y = 103 gives 9, exactly thresh2.
// There the two tests disagree.
struct ColourCase {
    float y;
    float maha2;
    int colourTest;     // classify(colorClass)
    int ownershipTest;  // classify(colorClass, 0, ...)
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << "y=" << c.y; }

class PixelColour : public PixelTest, public testing::WithParamInterface<ColourCase> {};

TEST_P(PixelColour, ThresholdIsStrictOnlyInTheColourTest) {
    const ColourCase& c = GetParam();
    setColour(c.y, 100, 100);
    // A marker neither test writes here: the ownership test leaves 0 or -1, so 42 afterwards shows
    // that the colour test did not touch the field.
    pixel.whichClass = 42;
    EXPECT_EQ(pixel.classify(colour), c.colourTest);
    EXPECT_FLOAT_EQ(Pixel::maha2_tmp, c.maha2);
    EXPECT_EQ(pixel.whichClass, 42) << "the colour test leaves whichClass alone";

    // With no blobs the three pointers may be null, and the colour alone decides. An accepted
    // pixel still gets class 0.
    EXPECT_EQ(pixel.classify(colour, 0, nullptr, nullptr, nullptr), c.ownershipTest);
    EXPECT_EQ(pixel.whichClass, c.ownershipTest ? 0 : -1);
}

// 103 and 97 lie on the threshold from either side of the mean, so the sign of the difference must
// not matter.
INSTANTIATE_TEST_SUITE_P(Distances, PixelColour,
                         testing::Values(ColourCase{100, 0, 1, 1}, ColourCase{102, 4, 1, 1},
                                         ColourCase{103, 9, 0, 1}, ColourCase{97, 9, 0, 1},
                                         ColourCase{104, 16, 0, 0}));

// The colour's distance stays at 16 while the threshold moves: 16 is below 16.5, but at exactly 16
// only the ownership test still accepts.
TEST_F(PixelTest, ColourThresholdIsTheClassWideValue) {
    setColour(104, 100, 100);
    Pixel::thresh2 = 16.5f;
    EXPECT_EQ(pixel.classify(colour), 1);
    Pixel::thresh2 = 16.0f;
    EXPECT_EQ(pixel.classify(colour), 0);
    EXPECT_EQ(pixel.classify(colour, 0, nullptr, nullptr, nullptr), 1);
}

// Blob k's spatial model puts the pixel at (0, 0) at squared distance
// d[k] exactly: mean (1, 0), inverse covariance d[k] * identity.
struct OwnershipCase {
    // Also the suffix of the generated test name, so it must be unique and hold only letters and
    // digits.
    const char* name;
    // Its length sets the number of blobs, and crash needs one entry for each of them.
    std::vector<float> d;
    int accepted;
    int whichClass;
    std::vector<int> crash;
};

// Shown in test listings by its name.
void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << c.name; }

class PixelOwnership : public PixelTest, public testing::WithParamInterface<OwnershipCase> {};

// dist2 must be filled for each blob whether the pixel is accepted or not, while crash counts only
// the blobs a contested pixel lies between. Stderr is captured around classify alone, to show that
// these distances raise no overlap warning.
TEST_P(PixelOwnership, GivesThePixelToItsNearestBlobUnlessContested) {
    const OwnershipCase& c = GetParam();
    const int n = static_cast<int>(c.d.size());
    std::vector<qmGaussianInv> space(n);
    const real mean[2] = {1, 0};
    for (int k = 0; k < n; ++k) {
        qmMatrix inv(2, 2);
        inv.setDiagonal(c.d[k]);
        space[k].set(qmVector(2, mean), inv);
    }
    // The test walks an array of views, as the blob manager hands it over.
    std::vector<qmGaussianInvRef> views(n);
    for (int k = 0; k < n; ++k) views[k].set(space[k]);
    std::vector<real> dist2(n, -1);
    std::vector<int> crash(n, 0);
    setColour(100, 100, 100);

    testing::internal::CaptureStderr();
    EXPECT_EQ(pixel.classify(colour, n, views.data(), dist2.data(), crash.data()), c.accepted);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pixel.whichClass, c.whichClass);
    EXPECT_EQ(crash, c.crash);
    for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(dist2[k], c.d[k]) << k;
    EXPECT_EQ(Pixel::fcoord_tmp[0], 0);
    EXPECT_EQ(Pixel::fcoord_tmp[1], 0);
    EXPECT_EQ(err, "") << "no two blobs claim the pixel's place";
}

// The ratio is the nearest distance over the second nearest, and only a value above 0.8 is
// contested: 8 / 10 passes. A lone blob is measured against the starting value 100000, so 79999
// gives 0.79999 and passes, while 80001 gives 0.80001 and fails. In ThreeBlobsNearestLast the old
// nearest, 30, must become the second: 10 / 30 = 0.33.
INSTANTIATE_TEST_SUITE_P(
    Cases, PixelOwnership,
    testing::Values(
        // 10 / 11 = 0.909 > 0.8: contested.
        OwnershipCase{"RatioAboveThreshold", {10, 11}, 0, -1, {1, 1}},
        OwnershipCase{"RatioBelowThreshold", {10, 20}, 1, 0, {0, 0}},
        OwnershipCase{"SecondBlobNearer", {20, 10}, 1, 1, {0, 0}},
        OwnershipCase{"RatioExactlyAtThreshold", {8, 10}, 1, 0, {0, 0}},
        // Ties keep the earlier blob as the nearest, and are contested.
        OwnershipCase{"Tie", {10, 10}, 0, -1, {1, 1}},
        OwnershipCase{"ThreeBlobsContested", {30, 10, 11}, 0, -1, {0, 1, 1}},
        OwnershipCase{"ThreeBlobsClear", {30, 10, 20}, 1, 1, {0, 0, 0}},
        OwnershipCase{"ThreeBlobsNearestLast", {30, 40, 10}, 1, 2, {0, 0, 0}},
        // One blob: the second distance stays 100000.
        OwnershipCase{"OneBlobNear", {79999}, 1, 0, {0}},
        // Contested with no second blob in reach: only the blob found counts.
        OwnershipCase{"OneBlobTooFar", {80001}, 0, -1, {1}},
        OwnershipCase{"SecondBlobOutOfReach", {50000, 200000}, 1, 0, {0, 0}},
        OwnershipCase{"FarWithSecondOutOfReach", {90000, 200000}, 0, -1, {1, 0}},
        // No blob nearer than 100000: rejected, no counter touched.
        OwnershipCase{"NoBlobInReach", {200000, 300000}, 0, -1, {0, 0}}),
    [](const testing::TestParamInfo<OwnershipCase>& info) { return std::string(info.param.name); });

// The colour is 10 off in Y, a squared distance of 100 against a threshold of 9. The -1 in dist2
// and the 0 in crash must survive, which shows that rejection comes before any blob is measured.
TEST_F(PixelTest, OwnershipRejectsOffColourPixelsBeforeLookingAtBlobs) {
    qmGaussianInv space[1];
    tl::setColourModel(space[0], vliYUVPixel(0, 0, 0));  // any 3-D model would be wrong here
    setColour(110, 100, 100);
    real dist2[1] = {-1};
    int crash[1] = {0};
    EXPECT_EQ(pixel.classify(colour, 1, space, dist2, crash), 0);
    EXPECT_EQ(pixel.whichClass, -1);
    EXPECT_EQ(dist2[0], -1);
    EXPECT_EQ(crash[0], 0);
}

// Distances of 1 and 1.5 raise the warning, but it is only a report: the ratio test still runs and
// gives the pixel to blob 0.
TEST_F(PixelTest, OwnershipWarnsWhenTwoBlobsOverlapAndGoesOn) {
    qmGaussianInv space[2];
    const real mean[2] = {1, 0};
    qmMatrix inv(2, 2);
    inv.setDiagonal(1.0f);
    space[0].set(qmVector(2, mean), inv);
    // The matrix is reused, so the result relies on space[0] keeping its 1.0. If both blobs ended
    // up at 1.5, the tie would be contested and the pixel refused.
    inv.setDiagonal(1.5f);
    space[1].set(qmVector(2, mean), inv);
    qmGaussianInvRef views[2];
    views[0].set(space[0]);
    views[1].set(space[1]);
    real dist2[2];
    int crash[2] = {0, 0};
    setColour(100, 100, 100);

    testing::internal::CaptureStderr();
    const int accepted = pixel.classify(colour, 2, views, dist2, crash);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pixel: ERROR: classify(): next neighbor overlapping???\n");
    EXPECT_EQ(accepted, 1);  // 1 / 1.5 = 0.667
    EXPECT_EQ(pixel.whichClass, 0);
}

// The returned stream must be the one passed in, so that calls can be chained. The fraction in
// 110.5 is kept, while whole values print without a decimal point.
TEST_F(PixelTest, PrintWritesPositionAndColour) {
    pixel.coords = Coords(12, 7);
    setColour(150, 110.5f, 160);
    std::ostringstream os;
    EXPECT_EQ(&pixel.print(os), &os);
    EXPECT_EQ(os.str(), "ij= 12, 7; yuv= 150, 110.5, 160\n");
}

// Unlike error(), alert() returns to its caller, so the captured text can be compared in full,
// newline included.
TEST(PixelReports, AlertWritesClassFunctionAndMessage) {
    testing::internal::CaptureStderr();
    Pixel::alert("fn", "what happened");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pixel: ERROR: fn(): what happened\n");
}

// The death test runs the call in a child process, so the test program itself goes on. The
// expected text is a regular expression, hence the escaped parentheses.
TEST(PixelReportsDeathTest, ErrorStopsTheProgram) {
    EXPECT_DEATH(Pixel::error("fn", "broken"), "Pixel: ERROR: fn\\(\\): broken");
}

}  // namespace
