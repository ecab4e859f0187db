// The parts' published statistics against the exact moments of the pixels
// painted for them: the sampled lattice and the cells dropped at the rim
// must not show in the centre, whatever the sub-pixel place of the region.
#include <cmath>
#include <memory>
#include <vector>

#include "tessrak/tracker/PartMoments.h"
#include "testsupport/AllocCount.h"
#include "testsupport/BlobManScene.h"
#include "testsupport/DemoAccuracy.h"
#include "testsupport/TrackerOptionsScope.h"
#include "vlImage/vlDemo3dScene.h"

namespace tl {
namespace {

// Mean and population covariance of the pixel centres FrameMaker::fillEllipse
// paints for r.
struct Moments {
    double n = 0, u = 0, v = 0, uu = 0, uv = 0, vv = 0;
};

Moments paintedMoments(const Region& r, int w, int h) {
    Moments m;
    double su = 0, sv = 0, suu = 0, suv = 0, svv = 0;
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const double du = (u - r.u) / r.ru, dv = (v - r.v) / r.rv;
            if (du * du + dv * dv > 1.0) continue;
            ++m.n;
            su += u;
            sv += v;
            suu += double(u) * u;
            suv += double(u) * v;
            svv += double(v) * v;
        }
    m.u = su / m.n;
    m.v = sv / m.n;
    m.uu = suu / m.n - m.u * m.u;
    m.uv = suv / m.n - m.u * m.v;
    m.vv = svv / m.n - m.v * m.v;
    return m;
}

// The published part i (picture coordinates) back in pixels.
void publishedPixels(BlobMan& bm, int i, double out[5]) {
    const qmVectorRef& p = bm.getBlobMean_Pics(i);
    const double w = bm.imageWidth;
    out[0] = p[0] * w + bm.imageCenter[0];
    out[1] = p[1] * w + bm.imageCenter[1];
    out[2] = p[2] * w * w;
    out[3] = p[3] * w * w;
    out[4] = p[4] * w * w;
}

struct Placement {
    const char* name;
    Region head, left, right;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

// Centres off the pixel grid in every direction, and sizes whose rims fall
// in cells with few samples on skin.
const Placement kPlacements[] = {
    {"on the grid", {160, 60, 20, 26}, {50, 160, 15, 18}, {270, 160, 15, 18}},
    {"quarter pixels", {160.25, 60.75, 20, 26}, {50.5, 160.25, 15, 18}, {269.75, 159.5, 15, 18}},
    {"odd sizes", {157.6, 66.3, 17.3, 23.8}, {61.4, 171.2, 9.7, 13.1}, {251.2, 149.9, 11.6, 8.4}},
    {"small hands", {166.1, 54.4, 21.5, 24.2}, {71.8, 182.6, 6.3, 8.2}, {241.3, 181.7, 7.1, 6.6}},
};

class PartMomentsTest : public BlobManTest, public ::testing::WithParamInterface<Placement> {
  protected:
    void SetUp() override {
        BlobManTest::SetUp();
        bm.init(W, H);
    }
    BlobMan bm;
};

TEST_P(PartMomentsTest, PublishedCentreAndSpreadAreThoseOfEveryPixel) {
    const Placement& p = GetParam();
    FrameMaker f(W, H);
    paintPerson(f, p.head, p.left, p.right);
    // Found, then tracked in the same frame.
    for (int step = 0; step < 2; ++step) {
        ASSERT_EQ(bm.process(f.image()), 0);
        ASSERT_EQ(bm.mode, 1);
        // The image's left hand is part 2 (the person's right).
        const Region* truth[3] = {&p.head, &p.right, &p.left};
        for (int i = 0; i < 3; ++i) {
            const Moments m = paintedMoments(*truth[i], W, H);
            double got[5];
            publishedPixels(bm, i, got);
            EXPECT_NEAR(got[0], m.u, 1e-3) << "part " << i << " step " << step;
            EXPECT_NEAR(got[1], m.v, 1e-3) << "part " << i << " step " << step;
            EXPECT_NEAR(got[2], m.uu, 1e-3 * m.uu) << "part " << i;
            EXPECT_NEAR(got[3], m.vv, 1e-3 * m.vv) << "part " << i;
            EXPECT_NEAR(got[4], m.uv, 1e-3 * std::sqrt(m.uu * m.vv)) << "part " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, PartMomentsTest, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

class PartMomentsScene : public BlobManOnAFrame {
  protected:
    // A head of whole cells (so no cell drops out at its rim) and two hands,
    // initialised and tracked for a frame.
    void trackHeadOfWholeCells() {
        f.fillRect(144, 36, 36, 48, FrameMaker::flesh());
        paint(f, handAt(50));
        paint(f, handAt(270));
        for (int step = 0; step < 2; ++step) ASSERT_EQ(bm.process(f.image()), 0);
    }
};

// Every other test here is about the published measurement of tralvik
// -subpixel.
class SubpixelOn : public ::testing::Environment {
    void SetUp() override {
        options.reset(new TrackerOptionsScope);
        options->subpixel(1);
    }
    void TearDown() override { options.reset(); }
    std::unique_ptr<TrackerOptionsScope> options;
};
const ::testing::Environment* const kSubpixel = ::testing::AddGlobalTestEnvironment(new SubpixelOn);

// Without -subpixel the sampled statistics are published, and nothing is
// measured on every pixel.
TEST_F(PartMomentsScene, WithoutSubpixelTheSampledStatisticsArePublished) {
    {
        TrackerOptionsScope off;
        off.subpixel(0);
        ASSERT_NO_FATAL_FAILURE(trackHeadOfWholeCells());
    }
    ASSERT_EQ(bm.mode, 1);
    double got[5];
    publishedPixels(bm, 0, got);
    EXPECT_NEAR(got[0], 161, 1e-3);
    EXPECT_NEAR(got[1], 59, 1e-3);
}

// The fault this mends: one sample in 2 x 2 stands for the block at its
// top-left pixel, half a pixel off along both axes on a region that starts
// on even rows and columns and ends on odd ones (as the pairs of a UYVY
// frame do along a row). Here a head of whole cells, so no cell drops out.
TEST_F(PartMomentsScene, SampledCentreIsOffByHalfAPixel) {
    ASSERT_NO_FATAL_FAILURE(trackHeadOfWholeCells());
    ASSERT_EQ(bm.mode, 1);
    double got[5];
    publishedPixels(bm, 0, got);
    EXPECT_NEAR(got[0], 161.5, 1e-3);
    EXPECT_NEAR(got[1], 59.5, 1e-3);
    // Tracking itself goes on with the sampled statistics.
    const qmVectorRef& sampled = bm.parts[0]->computeSpatial().mean;
    EXPECT_NEAR(sampled[0], 161, 1e-3);
    EXPECT_NEAR(sampled[1], 59, 1e-3);
}

// A part changed after the frame was measured (positions replaced, or the
// part emptied and grown again) is published from what it holds then,
// never from the stale measurement.
TEST_F(PartMomentsScene, ChangedPartIsNotPublishedFromAnOldMeasurement) {
    ASSERT_NO_FATAL_FAILURE(trackHeadOfWholeCells());
    double got[5];
    publishedPixels(bm, 0, got);
    ASSERT_NEAR(got[0], 161.5, 1e-3);
    // The same number of positions, one of them moved.
    Blob& b = *bm.parts[0];
    Coords moved(150, 40);
    auto* node = b.coordList.prepop();
    node->item = &moved;
    b.coordList.append(node);
    b.spatialFlag = 0;
    const qmVectorRef& sampled = b.computeSpatial().mean;
    const double su = sampled[0], sv = sampled[1];
    publishedPixels(bm, 0, got);
    EXPECT_NEAR(got[0], su, 1e-3);
    EXPECT_NEAR(got[1], sv, 1e-3);
    b.coordList.clear();
}

// Flesh next to a part's region but beyond its reach (a skin-coloured spot
// on the wall in a cell the region grower refused) is not the part's.
TEST_F(PartMomentsScene, FleshBeyondThePartsReachIsLeftOut) {
    const Region hand = handAt(50, 160);
    paintPerson(f, headAt(), hand, handAt(270));
    // Two pixels right of the hand, in the cell next to its region, more
    // than 4 sd from its centre: one sample in that cell, too few for the
    // cell to be taken.
    f.fillRect(82, 160, 2, 1, FrameMaker::flesh());
    ASSERT_EQ(bm.process(f.image()), 0);
    ASSERT_EQ(bm.process(f.image()), 0);
    const Moments m = paintedMoments(hand, W, H);
    double got[5];
    publishedPixels(bm, 2, got);
    EXPECT_NEAR(got[0], m.u, 1e-3);
    EXPECT_NEAR(got[1], m.v, 1e-3);
}

// Where two parts meet in one cell, each pixel goes to one of them: a hand
// held against the chin, its region sharing cells with the head's. The
// parts hold the lattice samples inside their regions, as growing leaves
// them.
TEST_F(PartMomentsScene, PartsMeetingInACellShareItsPixels) {
    const Region regions[3] = {headAt(160, 80), handAt(188, 118), handAt(50)};
    for (const Region& r : regions) paint(f, r);
    std::vector<Coords> samples[3];
    Blob parts[3];
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < H; v += 2)
            for (int u = 0; u < W; u += 2) {
                const double du = (u - regions[k].u) / regions[k].ru;
                const double dv = (v - regions[k].v) / regions[k].rv;
                if (du * du + dv * dv <= 1.0) samples[k].emplace_back(u, v);
            }
        for (Coords& c : samples[k]) parts[k].coordList.append(&c);
    }
    Blob* order[3] = {&parts[0], &parts[1], &parts[2]};
    PartMoments moments;
    moments.init(W, H, BlobMan::cellWidth, BlobMan::cellHeight);
    ASSERT_EQ(moments.refine(order, f.image(), BlobMan::fleshClass), 3);
    double painted[3], total = 0, got = 0;
    for (int k = 0; k < 3; ++k) {
        painted[k] = paintedMoments(regions[k], W, H).n;
        total += painted[k];
        got += moments.pixels[k];
    }
    EXPECT_LE(got, total);
    EXPECT_GT(got, 0.95 * total);
    // The far hand alone is exact; head and hand each keep most of theirs.
    EXPECT_EQ(moments.pixels[2], painted[2]);
    EXPECT_GT(moments.pixels[0], 0.9 * painted[0]);
    EXPECT_GT(moments.pixels[1], 0.9 * painted[1]);
    for (Blob& b : parts) b.coordList.clear();
}

// A colour model that cannot be used as it is leaves the sampled statistics.
TEST_F(PartMomentsScene, UnusableColourModelRefinesNothing) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    ASSERT_EQ(bm.process(f.image()), 0);
    qmGaussianInv unset(3);
    PartMoments moments;
    moments.init(W, H, BlobMan::cellWidth, BlobMan::cellHeight);
    EXPECT_EQ(moments.refine(bm.parts, f.image(), unset), 0);
    // A frame of another size than the one set up for.
    FrameMaker small(W / 2, H / 2);
    EXPECT_EQ(moments.refine(bm.parts, small.image(), BlobMan::fleshClass), 0);
    for (int n : moments.pixels) EXPECT_EQ(n, 0);
}

TEST_F(PartMomentsScene, RefiningAllocatesNothing) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    ASSERT_EQ(bm.process(f.image()), 0);
    PartMoments moments;
    moments.init(W, H, BlobMan::cellWidth, BlobMan::cellHeight);
    moments.refine(bm.parts, f.image(), BlobMan::fleshClass);
    AllocCount::Scope scope;
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(moments.refine(bm.parts, f.image(), BlobMan::fleshClass), 3);
    EXPECT_EQ(scope.count(), 0u);
}

// Both views of the stereo demo (noise, shading, pairs sharing their
// chroma): each published centre is that of the part's rendered pixels, so
// the two views' centres differ only by what the cameras see.
TEST(PartMomentsDemo, StereoViewsPublishTheCentresOfTheRenderedParts) {
    useDemoFleshModel();
    for (int camera = 0; camera < 2; ++camera) {
        vlDemo3dScene scene(camera, 640, 480, 2);
        const int w = scene.getWidth(), h = scene.getHeight();
        std::vector<unsigned char> bytes(std::size_t(w) * h * 2);
        vliYUVImageRef image(w, h, bytes.data());
        BlobMan bm;
        bm.init(w, h);
        int checked = 0;
        for (long n = 0; n < 12; ++n) {
            scene.render(n, bytes.data());
            bm.process(image);
            if (bm.mode != 1) continue;
            double count[3] = {}, su[3] = {}, sv[3] = {};
            for (int i = 0; i < w * h; ++i) {
                const int k = scene.labels()[i] - vlDemoScene::LabelHead;
                if (k < 0 || k > 2) continue;
                ++count[k];
                su[k] += i % w;
                sv[k] += i / w;
            }
            for (int k = 0; k < 3; ++k) {
                double got[5];
                publishedPixels(bm, k, got);
                EXPECT_NEAR(got[0], su[k] / count[k], 1e-3)
                    << "camera " << camera << " frame " << n;
                EXPECT_NEAR(got[1], sv[k] / count[k], 1e-3)
                    << "camera " << camera << " frame " << n;
            }
            ++checked;
        }
        EXPECT_GE(checked, 10) << "camera " << camera;
    }
}

}  // namespace
}  // namespace tl
