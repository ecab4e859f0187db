// A blob's spatial statistics on small examples (covariance vector,
// eccentricity, collision, quick points), colour-model equality, and the
// drawing forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "tessrak/tracker/Blob.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

class BlobStats : public testing::Test {
  protected:
    // Prepares the list class for Coords before a test appends anything. The test framework runs
    // it once for each suite built on this fixture, not once for each test.
    static void SetUpTestSuite() { llSingleP<Coords>::initClass(10000); }

    // Appends positions to b; the Coords live as long as the fixture.
    void add(Blob& b, std::initializer_list<std::pair<int, int>> uv) {
        for (auto& p : uv) {
            // A deque leaves its elements where they are as it grows at the end, so the pointers
            // already in the lists stay good; a vector could move them.
            store.emplace_back(p.first, p.second);
            b.coordList.append(&store.back());
        }
        b.spatialFlag = 0;
    }
    // Gives b a spatial model directly, as if computed.
    static void setSpatial(Blob& b, real mu, real mv, real c00, real c01, real c11) {
        const real mean[2] = {mu, mv};
        const real cov[4] = {c00, c01, c01, c11};
        b.spatialStats.mean.setData(mean);
        b.spatialStats.setCovariance(qmMatrixRef(2, 2, const_cast<real*>(cov)));
        b.spatialFlag = 1;
    }

    std::deque<Coords> store;
};

void expectPointPair(const float* p, float u0, float v0, float u1, float v1) {
    // The sign of the eigenvector only swaps the two points.
    const bool direct = std::fabs(p[0] - u0) < 1e-3f && std::fabs(p[1] - v0) < 1e-3f;
    // If the first point is near neither end, direct is false and the swapped order is compared,
    // which then fails, so a wrong pair can't pass.
    const float e[4] = {direct ? u0 : u1, direct ? v0 : v1, direct ? u1 : u0, direct ? v1 : v0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], e[k], 1e-4) << k;
}

TEST_F(BlobStats, NewBlobIsEmptyWithUninitialisedModels) {
    Blob b;
    EXPECT_EQ(b.coordList.nodeCount, 0);
    EXPECT_EQ(b.colorFlag, 0);
    EXPECT_EQ(b.spatialFlag, 0);
    EXPECT_EQ(b.colorStats.state, 2u);
    EXPECT_EQ(b.colorStats.mean.getLength(), 3);
    EXPECT_EQ(b.colorStats.invCovariance.getElementCount(), 9);
    EXPECT_EQ(b.spatialStats.state, 2u);
    EXPECT_EQ(b.spatialStats.mean.getLength(), 2);
    EXPECT_EQ(b.spatialStats.covariance.getElementCount(), 4);
}

TEST_F(BlobStats, SquareCornersAreRound) {
    Blob b;
    add(b, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    const qmGaussianRef& g = b.computeSpatial();
    EXPECT_EQ(&g, &b.spatialStats);
    EXPECT_EQ(b.spatialFlag, 1);
    EXPECT_FLOAT_EQ(g.mean[0], 0.5f);
    EXPECT_FLOAT_EQ(g.mean[1], 0.5f);

    const qmVectorRef& c = b.getSpatialCovVect();
    ASSERT_EQ(c.getLength(), 3);
    // The squared distances are divided by the count, 4 x 0.25 / 4 = 0.25, and not by the count
    // less one, which would give 0.33. The order is variance u, variance v, covariance.
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[1], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(b.getEccentricity(), 1.0f);

    float p[4];
    testing::internal::CaptureStderr();
    b.getQuickPoints(p);
    // The 2 x 2 solver reports the isotropic input; the points still fall
    // on the mean.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Blob: ERROR: getQuickPoints(): eigen2 error\n");
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(p[k], 0.5f) << k;
}

TEST_F(BlobStats, HorizontalLineIsFlat) {
    Blob b;
    add(b, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // The mean is 2 and the variance (4 + 1 + 0 + 1 + 4) / 5 = 2. This call also leaves the
    // statistics valid; without it getQuickPoints below would write its alert about stale ones.
    const qmVectorRef& c = b.getSpatialCovVect();
    EXPECT_FLOAT_EQ(c[0], 2.0f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(b.getEccentricity(), 0.0f);

    float p[4];
    testing::internal::CaptureStderr();
    b.getQuickPoints(p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const float alpha = 2.0f * std::sqrt(2.0f);  // 2.828
    expectPointPair(p, 2 - alpha, 0, 2 + alpha, 0);
}

TEST_F(BlobStats, CovVectIsOverwrittenByTheNextCall) {
    Blob a, b;
    add(a, {{0, 0}, {2, 2}});
    add(b, {{0, 0}, {4, 0}});
    const qmVectorRef& ca = a.getSpatialCovVect();
    EXPECT_FLOAT_EQ(ca[2], 1.0f);
    // Both blobs fill one and the same vector, so ca now reads b's variance 4 instead of a's 1.
    // Values still needed must be copied before the next call.
    const qmVectorRef& cb = b.getSpatialCovVect();
    EXPECT_EQ(&ca, &cb);
    EXPECT_FLOAT_EQ(ca[0], 4.0f);
    EXPECT_FLOAT_EQ(ca[2], 0.0f);
}

// Quick points and eccentricity straight from a given spatial model at
// mean (10, 20).
struct QuickCase {
    const char* name;
    real c00, c01, c11;
    float u0, v0, u1, v1;
    // The smaller standard deviation over the larger, so 1 is round and 0 a line: variances 9 and
    // 0.25 give 0.5 / 3.
    real eccentricity;
};

// Shown in test listings by its name.
void PrintTo(const QuickCase& c, std::ostream* os) { *os << c.name; }

// Checks how far the quick points sit from the mean. Up to an eccentricity of 0.5 they are two
// standard deviations out along the longer axis; above it the distance shrinks. At 0.8 the factor
// is 1 - 2 x (0.8 - 0.5) = 0.4, which leaves 1.6 of the full 4.
class BlobQuickPoints : public BlobStats, public testing::WithParamInterface<QuickCase> {};

TEST_P(BlobQuickPoints, SitOnTheMainAxisScaledByRoundness) {
    const QuickCase& c = GetParam();
    Blob b;
    add(b, {{0, 0}});  // non-empty; the model below is taken as computed
    // Must come after add, which marks the statistics stale; the other way round getQuickPoints
    // would recompute them from the single pixel.
    setSpatial(b, 10, 20, c.c00, c.c01, c.c11);
    float p[4];
    b.getQuickPoints(p);
    expectPointPair(p, c.u0, c.v0, c.u1, c.v1);
    EXPECT_NEAR(b.getEccentricity(), c.eccentricity, 1e-5);
}

// Six pixels along a diagonal, split over u and v: 6 / sqrt 2 = 4.243 each, where 6 is twice the
// standard deviation 3 that belongs to the eigenvalue 9.
const float h = 6.0f / std::sqrt(2.0f);
INSTANTIATE_TEST_SUITE_P(
    Shapes, BlobQuickPoints,
    testing::Values(
        // e < 0.5: two standard deviations out.
        QuickCase{"LongAlongU", 9, 0, 0.25f, 4, 20, 16, 20, 0.5f / 3},
        // e = 0.5 exactly: still two standard deviations (2 x 2).
        QuickCase{"HalfRoundAlongV", 1, 0, 4, 10, 16, 10, 24, 0.5f},
        // e = 0.8: alpha = (1 - 0.6) x 2 x 2 = 1.6.
        QuickCase{"RoundishAlongU", 4, 0, 2.56f, 8.4f, 20, 11.6f, 20, 0.8f},
        // Eigenvalues 1 and 9 along the diagonals: 6 along (1, 1) / sqrt 2.
        QuickCase{"Diagonal", 5, 4, 5, 10 - h, 20 - h, 10 + h, 20 + h, 1.0f / 3},
        QuickCase{"AntiDiagonal", 5, -4, 5, 10 - h, 20 + h, 10 + h, 20 - h, 1.0f / 3}),
    [](const testing::TestParamInfo<QuickCase>& info) { return std::string(info.param.name); });

TEST_F(BlobStats, QuickPointsOfABlobWithoutExtentAreItsMean) {
    Blob b;
    add(b, {{7, 3}, {7, 3}});
    // Done first so that the only message is the one about the covariance of zeros, as the
    // captured text is compared whole.
    b.computeSpatial();
    float p[4];
    testing::internal::CaptureStderr();
    b.getQuickPoints(p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Blob: ERROR: getQuickPoints(): eigen2 error\n");
    const float expected[4] = {7, 3, 7, 3};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(p[k], expected[k]) << k;
}

TEST_F(BlobStats, QuickPointsRecomputeStaleStatisticsWithAnAlert) {
    Blob b;
    add(b, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    float p[4];
    testing::internal::CaptureStderr();
    // add left the flag at 0, so besides writing the alert the call computes the statistics itself
    // and sets the flag.
    b.getQuickPoints(p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Blob: ERROR: getQuickPoints(): spatial stats not valid\n");
    EXPECT_EQ(b.spatialFlag, 1);
    EXPECT_NEAR((p[0] + p[2]) / 2, 2.0f, 1e-5);
}

TEST_F(BlobStats, SpatialStatisticsAreCachedUntilMarkedStale) {
    Blob b;
    add(b, {{0, 0}, {2, 0}});
    EXPECT_FLOAT_EQ(b.computeSpatial().mean[0], 1.0f);
    // Goes straight to the list and not through add, so the flag stays 1 and the cached mean 1 is
    // returned. Once the flag is cleared the mean is (0 + 2 + 10) / 3 = 4.
    store.emplace_back(10, 0);
    b.coordList.append(&store.back());
    EXPECT_FLOAT_EQ(b.computeSpatial().mean[0], 1.0f) << "flag still set";
    b.spatialFlag = 0;
    EXPECT_FLOAT_EQ(b.computeSpatial().mean[0], 4.0f);
}

// Moments summed as positions are appended give the statistics of a walk
// over the list, bit for bit, on a scatter whose sums round.
TEST_F(BlobStats, MomentsInListOrderGiveTheStatisticsOfTheList) {
    Blob walked, summed;
    Blob::Moments m;
    for (int k = 0; k < 5000; ++k) {
        store.emplace_back((k * 7919) % 640, (k * 104729) % 480);
        walked.coordList.append(&store.back());
        summed.coordList.append(&store.back());
        // Rounding depends on the order of the additions, so the moments must be summed in the
        // order of the list for the exact comparisons below to hold.
        m.add(store.back());
    }
    ASSERT_EQ(m.count, 5000);
    const qmGaussianRef& w = walked.computeSpatial();
    summed.setSpatial(m);
    EXPECT_EQ(summed.spatialFlag, 1);
    EXPECT_EQ(summed.spatialStats.state, w.state);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(summed.spatialStats.mean[i], w.mean[i]) << i;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(summed.spatialStats.covariance(i, j), w.covariance(i, j)) << i << j;
    walked.coordList.clear();
    summed.coordList.clear();
}

TEST_F(BlobStats, EmptyBlobKeepsItsModelAndSetsTheFlag) {
    Blob b;
    setSpatial(b, 3, 4, 1, 0, 1);
    b.spatialFlag = 0;
    testing::internal::CaptureStderr();
    // With no positions there is nothing to compute: the old model stays, yet the flag is set. A
    // flag of 1 alone therefore does not prove that the model comes from the blob's present
    // pixels.
    b.computeSpatial();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmSampleAccRef: ALERT: getGaussian: no Gaussian to get (aborted)\n");
    EXPECT_EQ(b.spatialFlag, 1);
    EXPECT_FLOAT_EQ(b.spatialStats.mean[0], 3.0f);
    EXPECT_FLOAT_EQ(b.spatialStats.mean[1], 4.0f);
}

struct CollideCase {
    const char* name;
    std::vector<std::pair<int, int>> other;
    int collide;
};

// Shown in test listings by its name.
void PrintTo(const CollideCase& c, std::ostream* os) { *os << c.name; }

class BlobCollide : public BlobStats, public testing::WithParamInterface<CollideCase> {};

TEST_P(BlobCollide, WhenMeansAreCloserThanTheThreshold) {
    const CollideCase& c = GetParam();
    Blob a, b;
    add(a, {{0, 0}});
    for (auto& p : c.other) add(b, {p});
    EXPECT_EQ(a.collide(b), c.collide);
    EXPECT_EQ(b.collide(a), c.collide);
}

// Pins the limit between 4.9 and 5.0: a distance of exactly 5 no longer collides, whether it is
// sqrt(9 + 16) from one pixel or the mean (4 + 6) / 2 of two.
INSTANTIATE_TEST_SUITE_P(
    Distances, BlobCollide,
    testing::Values(
        CollideCase{"SamePlace", {{0, 0}}, 1},
        // Mean (4.9, 0): nine times (5, 0) and once (4, 0).
        CollideCase{
            "Apart4_9",
            {{4, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 0}},
            1},
        CollideCase{"Apart5_0", {{3, 4}}, 0}, CollideCase{"Apart5_0AlongU", {{4, 0}, {6, 0}}, 0},
        CollideCase{"FarApart", {{100, 50}}, 0}),
    [](const testing::TestParamInfo<CollideCase>& info) { return std::string(info.param.name); });

TEST_F(BlobStats, CollideThresholdIsClassWide) {
    Blob a, b;
    add(a, {{0, 0}});
    add(b, {{3, 4}});
    Blob::collideThresh = 5.5f;
    EXPECT_EQ(a.collide(b), 1);
    // Besides showing that a distance equal to the threshold is no collision, this leaves the
    // class with 5.0, a value under which the Distances cases hold too.
    Blob::collideThresh = 5.0f;
    EXPECT_EQ(a.collide(b), 0);
}

using BlobStatsDeathTest = BlobStats;

TEST_F(BlobStatsDeathTest, SpatialRequestsOnAnEmptyBlobStop) {
    Blob empty, full;
    add(full, {{1, 1}});
    const char* msg = "Blob: ERROR: getSpatial\\(\\): empty blob";
    EXPECT_DEATH(empty.getSpatialCovVect(), msg);
    EXPECT_DEATH(empty.collide(full), msg);
    EXPECT_DEATH(full.collide(empty), msg);
    unsigned char bytes[8] = {};
    vliYUVImageRef im(2, 2, bytes);
    // The YUV form stops on an empty blob, whereas the RGB form draws nothing and returns.
    EXPECT_DEATH(empty.drawStats(im, nullptr), msg);
}

TEST_F(BlobStatsDeathTest, ErrorStopsTheProgram) {
    EXPECT_DEATH(Blob::error("fn", "msg"), "Blob: ERROR: fn\\(\\): msg");
}

TEST_F(BlobStats, EqualWhenColourModelsAreEqual) {
    // Neither blob has pixels: the comparison rests on the colour models, and one changed entry of
    // the inverse covariance or of the mean is enough to break equality.
    Blob a, b;
    const real mean[3] = {150, 110, 160};
    qmMatrix inv(3, 3);
    inv.setDiagonal(0.5f);
    a.colorStats.set(qmVector(3, mean), inv);
    b.colorStats.set(qmVector(3, mean), inv);
    EXPECT_EQ(a == b, 1);

    b.colorStats.invCovariance(0, 2) = 0.01f;
    EXPECT_EQ(a == b, 0);
    b.colorStats.invCovariance(0, 2) = 0;
    EXPECT_EQ(a == b, 1);
    b.colorStats.mean[1] = 111;
    EXPECT_EQ(a == b, 0);
}

// Drawing.
class BlobDraw : public BlobStats {
  protected:
    static constexpr int W = 40, H = 30;
    void SetUp() override {
        // yuv is built with a size only, so it has to be given its bytes here before a test draws.
        // Zero bytes and a black rgb are the background that countPainted counts against.
        yuv.data = yuvBytes.data();
        std::fill(yuvBytes.begin(), yuvBytes.end(), 0);
        rgb.black();
    }
    std::vector<unsigned char> yuvBytes = std::vector<unsigned char>(W * H * 2);
    vliYUVImageRef yuv{W, H};
    vliRGBImage rgb{W, H};
};

TEST_F(BlobDraw, PointsInYuvAreYellowByDefaultAndShareChroma) {
    Blob b;
    // One point is in an odd column and one in an even: pixel 1 shares its chroma with pixel 0,
    // and pixel 2 x 40 + 4 = 84 with pixel 85.
    add(b, {{1, 0}, {4, 2}});
    b.drawPoints(yuv, nullptr);
    for (int i : {1, 2 * W + 4}) {
        EXPECT_EQ(yuv.getY(i), 210);
        EXPECT_EQ(yuv.getU(i), 16);
        EXPECT_EQ(yuv.getV(i), 146);
    }
    EXPECT_EQ(yuv.getY(0), 0) << "pair partner keeps its luma";
    EXPECT_EQ(yuv.getU(0), 16) << "and takes the shared chroma";
    EXPECT_EQ(yuv.getY(2 * W + 5), 0);

    vliYUVPixel c(1, 2, 3);
    b.drawPoints(yuv, &c);
    EXPECT_EQ(yuv.getY(1), 1);
    EXPECT_EQ(yuv.getU(1), 2);
    EXPECT_EQ(yuv.getV(1), 3);
}

TEST_F(BlobDraw, PointsInRgbCopyTheFourBytes) {
    Blob b;
    add(b, {{0, 0}, {W - 1, H - 1}});
    b.drawPoints(rgb, nullptr);
    for (int i : {0, W * H - 1}) {
        const vliRGBPixel p = rgb.getPixel(i);
        EXPECT_EQ(p.xbgr[0], 0);
        EXPECT_EQ(p.xbgr[1], 0);
        EXPECT_EQ(p.xbgr[2], 255);
        EXPECT_EQ(p.xbgr[3], 255);
    }
    vliRGBPixel c;
    c.xbgr[0] = 9;
    c.xbgr[1] = 8;
    c.xbgr[2] = 7;
    c.xbgr[3] = 6;
    b.drawPoints(rgb, &c);
    EXPECT_EQ(rgb.getPixel(0).xbgr[0], 9);
    EXPECT_EQ(rgb.getPixel(0).xbgr[3], 6);
}

TEST_F(BlobDraw, PointsOutsideTheImageAreSkipped) {
    Blob b;
    // Without a check on each coordinate some of these would land on real pixels: with the index v
    // x W + u, (40, 0) is pixel (0, 1) and (-1, 3) is pixel (39, 2).
    add(b, {{W, 0}, {0, H}, {-1, 3}, {3, -1}, {W + 5, H + 5}});
    const std::vector<unsigned char> before = yuvBytes;
    b.drawPoints(yuv, nullptr);
    EXPECT_EQ(yuvBytes, before);
    b.drawPoints(rgb, nullptr);
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(rgb.getPixel(i).xbgr[3], 0) << i;
}

int countPainted(const vliRGBImageRef& im) {
    int n = 0;
    for (int i = 0; i < im.pixelCount; ++i) n += im.getPixel(i).xbgr[3] != 0;
    return n;
}

int countPainted(const vliYUVImageRef& im) {
    int n = 0;
    // Luma is read and not chroma, since painting a pixel changes the chroma of its pair partner
    // too.
    for (int i = 0; i < im.pixelCount; ++i) n += im.getY(i) != 0;
    return n;
}

TEST_F(BlobDraw, StatsFillTheEllipseAtDistanceFourInRgbAndTwoInYuv) {
    Blob b;
    // A 9 x 5 rectangle around (20, 15): variances 20/3 and 2.
    for (int v = 13; v <= 17; ++v)
        for (int u = 16; u <= 24; ++u) add(b, {{u, v}});
    b.drawStats(rgb, nullptr);
    b.drawStats(yuv, nullptr);

    vliRGBImage refRgb(W, H);
    refRgb.black();
    std::vector<unsigned char> refBytes(W * H * 2, 0);
    vliYUVImageRef refYuv(W, H, refBytes.data());
    // drawBlob takes the inverse of the covariance, here 1 / (20/3) and 1 / 2, and a limit on the
    // squared distance. With 4 the ellipse reaches sqrt(4 x 20/3) = 5.16 along u, with 2 only
    // 3.65.
    const real c11 = 3.0f / 20, c22 = 0.5f;
    refRgb.drawBlob(20, 15, c11, c22, 0, vliRGBPixel(255, 255, 0), 4.0);
    refYuv.drawBlob(20, 15, c11, c22, 0, vliYUVPixel(210, 16, 146), 2.0);

    EXPECT_EQ(countPainted(rgb), countPainted(refRgb));
    EXPECT_GT(countPainted(rgb), countPainted(yuv));
    for (int i = 0; i < W * H; ++i) {
        ASSERT_EQ(rgb.getPixel(i).xbgr[3], refRgb.getPixel(i).xbgr[3]) << i;
        ASSERT_EQ(yuv.getY(i), refYuv.getY(i)) << i;
    }
    EXPECT_EQ(rgb.getPixel(20, 15).xbgr[3], 255);
    EXPECT_EQ(rgb.getPixel(0, 0).xbgr[3], 0);
}

TEST_F(BlobDraw, RgbStatsOfEmptyOrFlatBlobsDrawNothing) {
    Blob empty;
    empty.drawStats(rgb, nullptr);
    Blob line;
    add(line, {{10, 10}, {11, 10}, {12, 10}});  // determinant 0
    testing::internal::CaptureStderr();
    // The statistics of the line are still stale here, yet drawStats works them out without the
    // alert that getQuickPoints gives.
    line.drawStats(rgb, nullptr);
    line.drawStats(yuv, nullptr);  // not invertible: nothing either
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(countPainted(rgb), 0);
    EXPECT_EQ(countPainted(yuv), 0);
}

TEST_F(BlobDraw, ClassWideStatsFormsTakeAnyGaussian) {
    const real mean[2] = {5, 5};
    qmMatrix cov(2, 2);
    // With unit variances the distance is the plain one in pixels: 2 off squares to 4, which is
    // still inside the RGB limit of 4 but outside the YUV limit of 2, and 3 off squares to 9.
    cov.setDiagonal(1.0f);
    qmGaussian g(qmVector(2, mean), cov);
    vliRGBPixel red(255, 0, 0);
    Blob::drawStats(rgb, g, red);
    EXPECT_EQ(rgb.getPixel(5, 5).xbgr[3], 255);
    EXPECT_EQ(rgb.getPixel(5, 7).xbgr[3], 255);  // radius 2
    EXPECT_EQ(rgb.getPixel(5, 8).xbgr[3], 0);
    vliYUVPixel white(235, 128, 128);
    Blob::drawStats(yuv, g, white);
    EXPECT_EQ(yuv.getY(5 * W + 5), 235);
    EXPECT_EQ(yuv.getY(7 * W + 5), 0);  // radius sqrt 2
}

TEST(BlobReports, AlertWritesClassFunctionAndMessage) {
    testing::internal::CaptureStderr();
    // alert returns after writing, unlike error, which stops the program with a message of the
    // same form.
    Blob::alert("fn", "msg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Blob: ERROR: fn(): msg\n");
}

}  // namespace
