// The stereo demo: its rig, its 3-D truth against its own pixels in both
// views, its colours against the flesh model, and its two sources.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "testsupport/AllocCount.h"
#include "vlImage/tests/DemoPixels.h"
#include "vlImage/vlDemo3dScene.h"
#include "vlImage/vlDemo3dSource.h"
#include "vlImage/vlImage.h"

namespace {

using tltest::Moments;
using tltest::pixelDistance2;

TEST(Demo3dRig, IsARigidConvergingPairWithTheStatedFieldOfView) {
    const vlDemo3dRig& r = vlDemo3dScene::rig();
    // R is a rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += r.R[3 * i + k] * r.R[3 * j + k];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        }
    EXPECT_NEAR(std::hypot(r.T[0], r.T[1], r.T[2]), 0.3, 1e-12);
    // The right camera's centre is at -R' T in the left frame: to the right.
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) c[i] -= r.R[3 * k + i] * r.T[k];
    EXPECT_GT(c[0], 0.29);
    // The optical axes meet in front: the angle between them is twice the toe-in.
    const double cosAxes = r.R[8];
    EXPECT_NEAR(std::acos(cosAxes) * 180.0 / M_PI, 2 * r.toeInDegrees, 1e-9);
    EXPECT_NEAR(r.beta, 2.0 * std::tan(30.0 * M_PI / 180.0), 1e-12);
}

TEST(Demo3dTruth, LeftAndRightFramesAgreeThroughTheRig) {
    const vlDemo3dRig& r = vlDemo3dScene::rig();
    for (long n : {0L, 111L, 333L}) {
        const vlDemo3dTruth t = vlDemo3dScene::truth(n);
        for (int p = 0; p < 3; ++p) {
            double right[3];
            vlDemo3dScene::toCamera(vlDemo3dScene::Right, t.world[p], right);
            for (int i = 0; i < 3; ++i) {
                double x = r.T[i];
                for (int k = 0; k < 3; ++k) x += r.R[3 * i + k] * t.left[p][k];
                EXPECT_NEAR(x, right[i], 1e-12);
            }
            // In front of both cameras, between one and two metres.
            EXPECT_GT(t.left[p][2], 1.0);
            EXPECT_LT(t.left[p][2], 2.2);
        }
    }
}

struct ViewCase {
    int camera;
    long frame;
};

class Demo3dViews : public ::testing::TestWithParam<ViewCase> {};

// The pixels of each part have the centre and covariance the truth claims,
// in both views.
TEST_P(Demo3dViews, TruthMatchesTheRenderedParts) {
    vlDemo3dScene scene(GetParam().camera, 640, 480, 2);
    const int w = scene.getWidth(), h = scene.getHeight();
    std::vector<unsigned char> frame(w * h * 2);
    vlDemoTruth truth;
    scene.render(GetParam().frame, frame.data(), &truth);
    Moments m[3];
    for (int i = 0; i < w * h; ++i) {
        const int label = scene.labels()[i];
        if (label != vlDemoScene::LabelBackground) m[label - 1].add(i % w, i / w);
    }
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(::testing::Message() << "part " << p);
        const vlDemoPart& t = truth.part[p];
        ASSERT_GT(t.visiblePixels, 100);
        EXPECT_EQ(m[p].n, t.visiblePixels);
        EXPECT_NEAR(m[p].mu(), t.u, 0.5);
        EXPECT_NEAR(m[p].mv(), t.v, 0.5);
        EXPECT_NEAR(m[p].cuu(), t.suu, 0.08 * t.suu + 1.0);
        EXPECT_NEAR(m[p].cvv(), t.svv, 0.08 * t.svv + 1.0);
        EXPECT_NEAR(m[p].cuv(), t.suv, 0.08 * std::sqrt(t.suu * t.svv) + 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothCameras, Demo3dViews,
                         ::testing::Values(ViewCase{0, 0}, ViewCase{1, 0}, ViewCase{0, 95},
                                           ViewCase{1, 95}, ViewCase{0, 400}, ViewCase{1, 400}));

TEST(Demo3dScene, OnlySkinMatchesTheFleshModel) {
    for (int camera : {vlDemo3dScene::Left, vlDemo3dScene::Right}) {
        vlDemo3dScene scene(camera, 640, 480, 2);
        const int w = scene.getWidth(), h = scene.getHeight();
        std::vector<unsigned char> frame(w * h * 2);
        long skin = 0, skinFlesh = 0, background = 0, backgroundFlesh = 0;
        for (long n = 0; n < vlDemo3dScene::cycleFrames; n += 53) {
            scene.render(n, frame.data());
            for (int i = 0; i < w * h; ++i) {
                const bool flesh = pixelDistance2(frame.data(), i) < 9.0;
                if (scene.labels()[i] != vlDemoScene::LabelBackground) {
                    ++skin;
                    skinFlesh += flesh;
                } else {
                    ++background;
                    backgroundFlesh += flesh;
                }
            }
        }
        EXPECT_GT(skinFlesh, 0.98 * skin) << "camera " << camera;
        EXPECT_EQ(backgroundFlesh, 0) << "camera " << camera << " of " << background;
    }
}

TEST(Demo3dScene, ViewsAreDeterministicDifferentAndLoop) {
    vlDemo3dScene a(0, 640, 480, 2), b(0, 640, 480, 2), right(1, 640, 480, 2);
    std::vector<unsigned char> fa(a.getWidth() * a.getHeight() * 2), fb(fa.size()), fr(fa.size());
    a.render(77, fa.data());
    b.render(77, fb.data());
    right.render(77, fr.data());
    EXPECT_EQ(fa, fb);
    EXPECT_NE(fa, fr);
    const vlDemo3dTruth t0 = vlDemo3dScene::truth(5);
    const vlDemo3dTruth t1 = vlDemo3dScene::truth(5 + vlDemo3dScene::cycleFrames);
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(t0.world[p][i], t1.world[p][i]);
    // The hands move in depth by a good part of their distance.
    double zmin = 1e9, zmax = 0;
    for (long n = 0; n < vlDemo3dScene::cycleFrames; n += 10) {
        const double z = vlDemo3dScene::truth(n).left[vlDemo3dScene::LeftHand][2];
        zmin = std::min(zmin, z);
        zmax = std::max(zmax, z);
    }
    EXPECT_GT(zmax - zmin, 0.3);
}

TEST(Demo3dScene, RenderAllocatesNothing) {
    vlDemo3dScene scene(1, 640, 480, 2);
    std::vector<unsigned char> frame(scene.getWidth() * scene.getHeight() * 2);
    vlDemoTruth truth;
    scene.render(0, frame.data(), &truth);
    tl::AllocCount::Scope scope;
    for (long n = 1; n < 5; ++n) scene.render(n, frame.data(), &truth);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(Demo3dSource, ParsesNamesLikeTheFlatDemo) {
    struct Case {
        const char* name;
        int ok, camera, w, h;
        double fps;
    };
    const Case cases[] = {
        {"demo3d:left", 1, 0, 640, 480, 0},
        {"demo3d:right", 1, 1, 640, 480, 0},
        {"demo3d:left@30", 1, 0, 640, 480, 30},
        {"demo3d:right:320x240", 1, 1, 320, 240, 0},
        {"demo3d:left:800x600@15", 1, 0, 800, 600, 15},
        {"demo3d", 0, 0, 0, 0, 0},
        {"demo3d:middle", 0, 0, 0, 0, 0},
        {"demo3d:left:", 0, 0, 0, 0, 0},
        {"demo3d:left@0", 0, 0, 0, 0, 0},
        {"demo3d:rightx", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int camera = -1, w = 0, h = 0;
        double fps = -1;
        std::string why;
        EXPECT_EQ(vlDemo3dSource::parse(c.name, camera, w, h, fps, why), c.ok ? 0 : 1);
        if (!c.ok) {
            EXPECT_NE(why.find("demo3d:left"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(camera, c.camera);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(fps, c.fps);
    }
}

class Demo3dCapture : public ::testing::Test {
  protected:
    void TearDown() override { vlImage::close(); }
};

TEST_F(Demo3dCapture, GrabHandsOutTheViewFrameByFrame) {
    vlImage::setSource("demo3d:right");
    vlImage::init(1, 2, 1, 0, 20);
    ASSERT_EQ(vlImage::transferBegun, 1);
    EXPECT_EQ(vlImage::captureWidth, 320);
    EXPECT_EQ(vlImage::captureHeight, 240);
    vlDemo3dScene scene(vlDemo3dScene::Right, 640, 480, 2);
    std::vector<unsigned char> expected(320 * 240 * 2);
    for (long n = 0; n < 3; ++n) {
        vliYUVImageRef yuv;
        vlImage::grab(yuv);
        EXPECT_EQ(vlImage::getFrameNumber(), n);
        scene.render(n, expected.data());
        EXPECT_EQ(0, std::memcmp(yuv.data, expected.data(), expected.size())) << "frame " << n;
        vlImage::free();
    }
}

// Two paced sources started at different times show the same scene frame
// when grabbed at the same moment: the wall clock is their trigger.
TEST(Demo3dSource, PacedViewsFollowTheWallClock) {
    // Ten frames a second: a tick longer than a grab takes on a loaded
    // machine under the sanitizers.
    vlDemo3dSource left("demo3d:left:160x120@10", 0, 160, 120, 10);
    vlDemo3dSource right("demo3d:right:160x120@10", 1, 160, 120, 10);
    std::string why;
    ASSERT_EQ(left.setZoom(1, why), 0) << why;
    ASSERT_EQ(right.setZoom(1, why), 0) << why;
    ASSERT_EQ(left.start(4, why), 0) << why;
    ASSERT_EQ(left.acquire(why), 0) << why;
    left.release(why);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(right.start(4, why), 0) << why;
    // A loaded machine can let a tick fall between the two grabs of any one
    // pair; most pairs still show the same moment.
    auto now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    int same = 0;
    for (int k = 0; k < 20 && same < 3; ++k) {
        ASSERT_GE(left.acquire(why), 0) << why;
        const double before = now();
        ASSERT_GE(right.acquire(why), 0) << why;
        const double after = now();
        // A tick may fall between the two grabs, no more.
        EXPECT_LE(std::labs(left.getSceneFrame() - right.getSceneFrame()), 1);
        same += left.getSceneFrame() == right.getSceneFrame();
        // The frame of the wall clock's moment while the grab ran (a tick
        // either side, however long a loaded machine made the grab take).
        EXPECT_GE(double(right.getSceneFrame()), before * 10 - 1);
        EXPECT_LE(double(right.getSceneFrame()), after * 10 + 1);
        left.release(why);
        right.release(why);
    }
    EXPECT_GE(same, 3);
    // Frame numbers count from each source's own start.
    EXPECT_GT(left.getFrameNumber(), right.getFrameNumber());
}

}  // namespace
