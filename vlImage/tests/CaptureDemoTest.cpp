// The demo scene: its ground truth against its own pixels, its colours
// against the default flesh model, and the demo source behind vlImage.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "testsupport/AllocCount.h"
#include "vlImage/tests/DemoPixels.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vlImage.h"

namespace {

using tltest::Moments;
using tltest::pixelDistance2;

class DemoSceneFrames : public ::testing::TestWithParam<long> {};

// For fully visible, separate parts, the pixels the flesh model accepts near
// each part must have the centre and covariance the scene claims.
TEST_P(DemoSceneFrames, TruthMatchesFleshPixels) {
    vlDemoScene scene(640, 480, 2);
    const int w = scene.getWidth(), h = scene.getHeight();
    std::vector<unsigned char> frame(w * h * 2);
    vlDemoTruth truth;
    scene.render(GetParam(), frame.data(), &truth);
    EXPECT_EQ(truth.frame, GetParam());

    Moments m[3];
    for (int i = 0; i < w * h; ++i) {
        if (pixelDistance2(frame.data(), i) >= 9.0) continue;
        // Give the flesh pixel to the part whose ellipse it lies in.
        double u = i % w, v = i / w;
        for (int p = 0; p < 3; ++p) {
            const vlDemoPart& t = truth.part[p];
            double det = t.suu * t.svv - t.suv * t.suv;
            double du = u - t.u, dv = v - t.v;
            // Inside the ellipse: (d^T S^-1 d) <= 4 for a filled ellipse.
            double q = (t.svv * du * du - 2 * t.suv * du * dv + t.suu * dv * dv) / det;
            if (q <= 4.0 + 0.5) {
                m[p].add(u, v);
                break;
            }
        }
    }
    for (int p = 0; p < 3; ++p) {
        const vlDemoPart& t = truth.part[p];
        SCOPED_TRACE(::testing::Message() << "part " << p);
        if (t.visiblePixels < 0.97 * t.area) continue;  // occluded or leaving
        EXPECT_NEAR(m[p].n, t.visiblePixels, 0.04 * t.visiblePixels);
        EXPECT_NEAR(m[p].mu(), t.u, 0.3);
        EXPECT_NEAR(m[p].mv(), t.v, 0.3);
        EXPECT_NEAR(m[p].cuu(), t.suu, 0.06 * t.suu + 0.5);
        EXPECT_NEAR(m[p].cvv(), t.svv, 0.06 * t.svv + 0.5);
        EXPECT_NEAR(m[p].cuv(), t.suv, 0.06 * std::sqrt(t.suu * t.svv) + 0.5);
    }
}

// Frames across the cycle: waving, together, one hand out, the other out.
INSTANTIATE_TEST_SUITE_P(Cycle, DemoSceneFrames,
                         ::testing::Values(0L, 60L, 150L, 190L, 260L, 350L, 420L, 480L, 560L));

// Skin is flesh and nothing else is.
TEST(DemoScene, OnlySkinMatchesTheFleshModel) {
    vlDemoScene scene(640, 480, 2);
    const int w = scene.getWidth(), h = scene.getHeight();
    std::vector<unsigned char> frame(w * h * 2);
    long skin = 0, skinFlesh = 0, background = 0, backgroundFlesh = 0;
    for (long n = 0; n < vlDemoScene::cycleFrames; n += 37) {
        scene.render(n, frame.data());
        const std::uint8_t* label = scene.labels();
        for (int i = 0; i < w * h; ++i) {
            bool flesh = pixelDistance2(frame.data(), i) < 9.0;
            if (label[i] != vlDemoScene::LabelBackground) {
                ++skin;
                skinFlesh += flesh;
            } else {
                ++background;
                backgroundFlesh += flesh;
            }
        }
    }
    EXPECT_GT(skinFlesh, 0.98 * skin);
    EXPECT_EQ(backgroundFlesh, 0) << "of " << background;
}

TEST(DemoScene, IsDeterministicAndMoves) {
    vlDemoScene a(640, 480, 2), b(640, 480, 2);
    std::vector<unsigned char> fa(a.getWidth() * a.getHeight() * 2), fb(fa.size());
    a.render(123, fa.data());
    b.render(123, fb.data());
    EXPECT_EQ(fa, fb);
    b.render(124, fb.data());
    EXPECT_NE(fa, fb);
    // The motion loops.
    vlDemoTruth t0 = a.truth(5), t1 = a.truth(5 + vlDemoScene::cycleFrames);
    for (int p = 0; p < 3; ++p) {
        EXPECT_DOUBLE_EQ(t0.part[p].u, t1.part[p].u);
        EXPECT_DOUBLE_EQ(t0.part[p].v, t1.part[p].v);
    }
}

// What the scene promises the tracker engineers over one cycle.
TEST(DemoScene, MotionCoversTheCases) {
    vlDemoScene scene(640, 480, 2);
    const int w = scene.getWidth();
    std::vector<unsigned char> frame(w * scene.getHeight() * 2);
    bool leftGone = false, rightGone = false, together = false, headTurned = false;
    double headWidthMin = 1e9, headWidthMax = 0;
    for (long n = 0; n < vlDemoScene::cycleFrames; n += 5) {
        vlDemoTruth t;
        scene.render(n, frame.data(), &t);
        leftGone |= t.part[vlDemoScene::LeftHand].visiblePixels == 0;
        rightGone |= t.part[vlDemoScene::RightHand].visiblePixels == 0;
        double du = t.part[1].u - t.part[2].u, dv = t.part[1].v - t.part[2].v;
        together |= std::sqrt(du * du + dv * dv) < 0.06 * w;
        double hw = std::sqrt(t.part[0].suu);
        headWidthMin = std::min(headWidthMin, hw);
        headWidthMax = std::max(headWidthMax, hw);
        // Hands about a twentieth of the width across (the product of the
        // semi-axes is 4 sqrt(det S)), the head larger.
        double handAxes =
            4.0 * std::sqrt(t.part[1].suu * t.part[1].svv - t.part[1].suv * t.part[1].suv);
        EXPECT_GT(handAxes, (w / 40.0) * (w / 40.0));
        EXPECT_LT(handAxes, 1.5 * (w / 40.0) * (w / 40.0));
        EXPECT_GT(t.part[0].svv, 4.0 * t.part[1].svv);
    }
    headTurned = headWidthMin < 0.8 * headWidthMax;
    EXPECT_TRUE(leftGone);
    EXPECT_TRUE(rightGone);
    EXPECT_TRUE(together);
    EXPECT_TRUE(headTurned);
}

TEST(DemoScene, ZoomDecimatesTheSourceSize) {
    struct Case {
        int w, h, zoom, ow, oh;
    };
    for (Case c : {Case{640, 480, 1, 640, 480}, Case{640, 480, 2, 320, 240},
                   Case{640, 480, 3, 212, 160}, Case{101, 77, 2, 50, 38}}) {
        vlDemoScene scene(c.w, c.h, c.zoom);
        EXPECT_EQ(scene.getWidth(), c.ow);
        EXPECT_EQ(scene.getHeight(), c.oh);
        // The same place in the room, in the output's pixels.
        vlDemoScene full(c.w, c.h, 1);
        EXPECT_NEAR(scene.truth(77).part[0].u * c.zoom, full.truth(77).part[0].u, 1e-9);
        EXPECT_NEAR(scene.truth(77).part[0].svv * c.zoom * c.zoom, full.truth(77).part[0].svv,
                    1e-9);
    }
}

TEST(DemoScene, PictureCoordinatesAreCentredInFrameWidths) {
    vlDemoPart p;
    p.u = 170;
    p.v = 100;
    p.suu = 64;
    p.svv = 32;
    p.suv = -16;
    p.area = 800;
    p.visiblePixels = 7;
    vlDemoPart q = vlDemoScene::toPicture(p, 320, 241);
    EXPECT_DOUBLE_EQ(q.u, 10.0 / 320);
    EXPECT_DOUBLE_EQ(q.v, -20.0 / 320);  // 241 / 2 = 120
    EXPECT_DOUBLE_EQ(q.suu, 64.0 / (320.0 * 320.0));
    EXPECT_DOUBLE_EQ(q.svv, 32.0 / (320.0 * 320.0));
    EXPECT_DOUBLE_EQ(q.suv, -16.0 / (320.0 * 320.0));
    EXPECT_DOUBLE_EQ(q.area, 800.0 / (320.0 * 320.0));
    EXPECT_EQ(q.visiblePixels, 7);
}

class DemoCapture : public ::testing::Test {
  protected:
    void TearDown() override { vlImage::close(); }
};

TEST_F(DemoCapture, GrabHandsOutTheSceneFrameByFrame) {
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    ASSERT_EQ(vlImage::transferBegun, 1);
    EXPECT_EQ(vlImage::captureWidth, 320);
    EXPECT_EQ(vlImage::captureHeight, 240);
    EXPECT_EQ(vlImage::captureSize, 320 * 240);
    EXPECT_STREQ(vlImage::getSource(), "demo");

    vlDemoScene scene(640, 480, 2);
    std::vector<unsigned char> expected(320 * 240 * 2);
    for (long n = 0; n < 4; ++n) {
        vliYUVImageRef yuv;
        vlImage::grab(yuv);
        ASSERT_EQ(yuv.pixelCount, 320 * 240);
        ASSERT_EQ(yuv.width, 320);
        ASSERT_EQ(yuv.bytesPerPixel, 2);
        EXPECT_EQ(vlImage::getFrameNumber(), n);
        EXPECT_DOUBLE_EQ(vlImage::getFrameTime(), n / vlDemoScene::framesPerSecond);
        scene.render(n, expected.data());
        EXPECT_EQ(0, std::memcmp(yuv.data, expected.data(), expected.size())) << "frame " << n;
        vlImage::free();
    }
}

TEST_F(DemoCapture, PutBackHandsOutTheSameFrameAgain) {
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    vliYUVImageRef first, again, next;
    vlImage::grab(first);
    std::vector<unsigned char> copy(first.data, first.data + first.pixelCount * 2);
    vlImage::putBack();
    vlImage::grab(again);
    EXPECT_EQ(vlImage::getFrameNumber(), 0);
    EXPECT_EQ(0, std::memcmp(again.data, copy.data(), copy.size()));
    vlImage::free();
    vlImage::grab(next);
    EXPECT_EQ(vlImage::getFrameNumber(), 1);
    vlImage::free();
}

// "demo@FPS" is paced like a camera: frame n is never handed out before
// n / FPS seconds have passed, and a caller that falls behind gets the newest
// frame, not the next.
TEST_F(DemoCapture, PacedDemoWaitsForFramesAndSkipsWhenTheCallerIsLate) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = Clock::now();
    vlImage::setSource("demo@50");
    vlImage::init(1, 2, 1, 0, 20);
    vliYUVImageRef yuv;
    long last = -1;
    for (int k = 0; k < 4; ++k) {
        vlImage::grab(yuv);
        const long n = vlImage::getFrameNumber();
        EXPECT_GT(n, last);
        EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), n / 50.0);
        // Its capture time is its time: the source has no time of its own.
        EXPECT_TRUE(std::isnan(vlImage::getFrameTime()));
        last = n;
        vlImage::free();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    vlImage::grab(yuv);
    EXPECT_GE(vlImage::getFrameNumber(), last + 10);
    // The frame is the scene's frame of that number.
    vlDemoScene scene(640, 480, 2);
    std::vector<unsigned char> expected(320 * 240 * 2);
    scene.render(vlImage::getFrameNumber(), expected.data());
    EXPECT_EQ(0, std::memcmp(yuv.data, expected.data(), expected.size()));
    vlImage::free();
}

TEST_F(DemoCapture, GrabAndFreeAllocateNothing) {
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    vlImage::free();
    tl::AllocCount::Scope scope;
    for (int n = 0; n < 10; ++n) {
        vlImage::grab(yuv);
        vlImage::free();
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
