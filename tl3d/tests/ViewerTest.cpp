// The 3-D window rendered hidden (under Xvfb, or SDL's offscreen driver
// without X) and read back: parts in their colours where they project,
// hidden parts nowhere, both frusta drawn, the overlay text written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tl3d/Viewer.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

struct Rgb {
    int r, g, b;
};

class ViewerRender : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string why;
        viewer = Viewer::create(StereoRig::fromDemo(vlDemo3dScene::rig()), false, why);
        if (!viewer) GTEST_SKIP() << why;
    }
    Rgb at(const std::vector<uint8_t>& rgb, int col, int row) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(row) * viewer->getWidth() + col) * 3];
        return {p[0], p[1], p[2]};
    }
    Rgb atPoint(const std::vector<uint8_t>& rgb, const double x[3]) const {
        double c, r;
        viewer->project(x, c, r);
        return at(rgb, static_cast<int>(c), static_cast<int>(r));
    }
    // Pixels whose colour is mostly of one channel (0 r, 1 g, 2 b) or
    // yellow (3).
    long count(const std::vector<uint8_t>& rgb, int kind) const {
        long n = 0;
        for (size_t i = 0; i < rgb.size(); i += 3) {
            const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
            if (kind == 3) n += r > 120 && g > 100 && b < r / 3;
            if (kind == 1) n += g > 100 && r < g / 2 && b < g / 2;
            if (kind == 2) n += b > 120 && r < b / 2 && g < b / 2 + 20;
        }
        return n;
    }
    std::unique_ptr<Viewer> viewer;
};

TEST_F(ViewerRender, PartsShowInTheirColoursWhereTheyAre) {
    Frame3d f;
    f.frameNumber = 1234;
    const double head[3] = {0.0, -0.05, 1.75}, left[3] = {0.35, 0.1, 1.45};
    for (int i = 0; i < 3; ++i) {
        f.position[Frame3d::Head][i] = head[i];
        f.position[Frame3d::LeftHand][i] = left[i];
    }
    f.measured[Frame3d::Head].valid = 1;
    f.measured[Frame3d::Head].cov[0] = 0.0018;  // 8.5 cm semi-axes
    f.measured[Frame3d::Head].cov[1] = 0.003;
    f.measured[Frame3d::LeftHand].valid = 1;
    f.measured[Frame3d::LeftHand].cov[0] = 0.0005;
    f.measured[Frame3d::LeftHand].cov[1] = 0.0009;
    f.measured[Frame3d::RightHand].valid = 0;
    ASSERT_TRUE(viewer->show(f, 1, 10.0));
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(viewer->readPixels(rgb));
    ASSERT_EQ(rgb.size(), static_cast<size_t>(viewer->getWidth() * viewer->getHeight() * 3));

    const Rgb h = atPoint(rgb, head);
    EXPECT_GT(h.r, 120);
    EXPECT_GT(h.g, 100);
    EXPECT_LT(h.b, h.r / 3);
    const Rgb l = atPoint(rgb, left);
    EXPECT_GT(l.g, 100);
    EXPECT_LT(l.r, l.g / 2);
    EXPECT_GT(count(rgb, 3), 200);
    EXPECT_GT(count(rgb, 1), 50);
    EXPECT_EQ(count(rgb, 2), 0) << "the right hand is not seen in both views";

    // Both frusta: white lines from the left camera's centre, magenta from
    // the right one's.
    const double leftCentre[3] = {0, 0, 0};
    const vlDemo3dRig& rig = vlDemo3dScene::rig();
    double rightCentre[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) rightCentre[i] -= rig.R[3 * k + i] * rig.T[k];
    auto near = [&](const double x[3], auto pred) {
        double c, r;
        viewer->project(x, c, r);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int cc = static_cast<int>(c) + dx, rr = static_cast<int>(r) + dy;
                if (cc < 0 || rr < 0 || cc >= viewer->getWidth() || rr >= viewer->getHeight())
                    continue;
                if (pred(at(rgb, cc, rr))) return true;
            }
        return false;
    };
    EXPECT_TRUE(near(leftCentre, [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }));
    EXPECT_TRUE(near(rightCentre, [](Rgb p) { return p.r > 200 && p.g < 130 && p.b > 200; }));

    // The overlay's first text line, in its lower left corner (the overlay's
    // y runs downwards, and its text lines start at +height / 2).
    EXPECT_EQ(viewer->getText(), "frame 1234  0.0 pairs/s");
    long white = 0;
    for (int row = viewer->getHeight() - 40; row < viewer->getHeight(); ++row)
        for (int col = 0; col < 250; ++col) {
            const Rgb p = at(rgb, col, row);
            white += p.r > 200 && p.g > 200 && p.b > 200;
        }
    EXPECT_GT(white, 30);
}

TEST_F(ViewerRender, APartThatGoesAwayIsHiddenAndTheRateIsCounted) {
    Frame3d f;
    f.measured[Frame3d::RightHand].valid = 1;
    const double right[3] = {-0.3, 0.1, 1.5};
    for (int i = 0; i < 3; ++i) f.position[Frame3d::RightHand][i] = right[i];
    f.measured[Frame3d::RightHand].cov[0] = f.measured[Frame3d::RightHand].cov[1] = 0.0006;
    ASSERT_TRUE(viewer->show(f, 1, 100.0));
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(viewer->readPixels(rgb));
    EXPECT_GT(count(rgb, 2), 50);
    f.measured[Frame3d::RightHand].valid = 0;
    f.frameNumber = 31;
    ASSERT_TRUE(viewer->show(f, 31, 101.0));  // 30 pairs in one second
    ASSERT_TRUE(viewer->readPixels(rgb));
    EXPECT_EQ(count(rgb, 2), 0);
    EXPECT_EQ(viewer->getText(), "frame 31  30.0 pairs/s");
}

}  // namespace
