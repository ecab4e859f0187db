// The 3-D window rendered hidden (under Xvfb, or SDL's offscreen driver
// without X) and read back: parts in their colours where they project,
// hidden parts nowhere, both frusta drawn and named, the floor grid, the
// overlay text written, and the observer turned, brought nearer and put
// back; then shown under X and driven with the mouse and the keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "testsupport/RunProgram.h"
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

// The observer turns about the space in front of the cameras, comes nearer
// and goes back to where it started; the picture follows.
TEST_F(ViewerRender, ObserverTurnsZoomsAndResets) {
    Frame3d f;
    const double head[3] = {0.0, -0.05, 1.75}, centre[3] = {0, 0, 0};
    const double yaw = viewer->getYaw(), pitch = viewer->getPitch(),
                 distance = viewer->getDistance();
    double c0, r0, c, r;
    viewer->project(head, c0, r0);
    ASSERT_TRUE(viewer->show(f, 1, 1.0));
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(viewer->readPixels(before));

    viewer->orbit(30, 10);
    EXPECT_NEAR(viewer->getYaw(), yaw + 30, 1e-9);
    EXPECT_NEAR(viewer->getPitch(), pitch + 10, 1e-9);
    viewer->project(head, c, r);
    EXPECT_GT(std::hypot(c - c0, r - r0), 20);
    ASSERT_TRUE(viewer->show(f, 2, 1.1));
    ASSERT_TRUE(viewer->readPixels(after));
    long changed = 0;
    for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
    EXPECT_GT(changed, 3000);
    // Not over the top.
    viewer->orbit(0, 500);
    EXPECT_LE(viewer->getPitch(), 85);

    // Nearer: things spread apart on the picture.
    viewer->reset();
    double a0, b0, a1, b1;
    viewer->project(centre, a0, b0);
    viewer->project(head, c0, r0);
    viewer->zoom(0.5);
    EXPECT_NEAR(viewer->getDistance(), 0.5 * distance, 1e-9);
    viewer->project(centre, a1, b1);
    viewer->project(head, c, r);
    EXPECT_GT(std::hypot(c - a1, r - b1), 1.3 * std::hypot(c0 - a0, r0 - b0));

    viewer->reset();
    EXPECT_DOUBLE_EQ(viewer->getYaw(), yaw);
    EXPECT_DOUBLE_EQ(viewer->getPitch(), pitch);
    EXPECT_DOUBLE_EQ(viewer->getDistance(), distance);
    viewer->project(head, c, r);
    EXPECT_NEAR(c, c0, 1e-3);
    EXPECT_NEAR(r, r0, 1e-3);
}

// "left" in white beside the left camera and "right" in magenta beside the
// right one (turned so that the two names stand apart), over a grey grid.
TEST_F(ViewerRender, CamerasAreNamedOverAFloorGrid) {
    viewer->orbit(40, 10);
    Frame3d f;
    ASSERT_TRUE(viewer->show(f, 1, 1.0));
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(viewer->readPixels(rgb));
    const vlDemo3dRig& rig = vlDemo3dScene::rig();
    double rightCentre[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) rightCentre[i] -= rig.R[3 * k + i] * rig.T[k];
    const double leftLabel[3] = {0, -Viewer::labelLift, 0};
    const double rightLabel[3] = {rightCentre[0], rightCentre[1] - Viewer::labelLift,
                                  rightCentre[2]};
    // Text starts at its point and runs right, its letters above the line.
    auto inLabel = [&](const double x[3], const std::function<bool(Rgb)>& colour) {
        double c, r;
        viewer->project(x, c, r);
        long n = 0;
        for (int row = static_cast<int>(r) - 10; row <= static_cast<int>(r) + 2; ++row)
            for (int col = static_cast<int>(c); col < static_cast<int>(c) + 36; ++col)
                if (col >= 0 && row >= 0 && col < viewer->getWidth() && row < viewer->getHeight())
                    n += colour(at(rgb, col, row));
        return n;
    };
    EXPECT_GT(inLabel(leftLabel, [](Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }), 15);
    EXPECT_GT(inLabel(rightLabel, [](Rgb p) { return p.r > 200 && p.g < 130 && p.b > 200; }), 15);
    long grey = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        grey += r > 50 && r < 150 && std::abs(r - g) < 10 && std::abs(r - b) < 10;
    }
    EXPECT_GT(grey, 1000);
}

// The window on an X display, driven as a user would with xdotool: a drag
// turns the observer, a key turns it, the wheel brings it nearer, r puts it
// back and q ends the view.
TEST(ViewerWindow, MouseAndKeysDriveTheView) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    std::string why;
    auto viewer = Viewer::create(StereoRig::fromDemo(vlDemo3dScene::rig()), true, why);
    if (!viewer) GTEST_SKIP() << why;
    Frame3d f;
    ASSERT_TRUE(viewer->show(f, 1, 1.0));
    const tl::ProgramResult found =
        tl::runProgram("/usr/bin/xdotool", {"search", "--sync", "--name", "^tl3d$"}, "", 10);
    ASSERT_EQ(found.status, 0) << found.err;
    const std::string id = found.out.substr(0, found.out.find('\n'));
    auto xdotool = [&](std::vector<std::string> args) {
        const tl::ProgramResult r = tl::runProgram("/usr/bin/xdotool", args, "", 10);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    // Shows frames until `done` or two seconds have passed; false when the
    // view ended.
    auto pump = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < end) {
            if (!viewer->show(f, 1, 1.0)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    // Each key goes to the window given the focus in the same call: other
    // programs on a shared display may move the pointer or the focus.
    auto key = [&](const char* name) { xdotool({"windowfocus", "--sync", id, "key", name}); };
    const double yaw = viewer->getYaw(), distance = viewer->getDistance();
    xdotool({"mousemove", "--window", id, "200", "240"});
    ASSERT_TRUE(pump([] { return false; }));
    xdotool({"mousemove", "--window", id, "200", "240", "mousedown", "1", "mousemove", "--window",
             id, "260", "240", "mouseup", "1"});
    ASSERT_TRUE(pump([&] { return viewer->getYaw() > yaw + 10; }));
    EXPECT_GT(viewer->getYaw(), yaw + 10) << "a drag to the right turns the observer";
    const double dragged = viewer->getYaw();
    key("Left");
    ASSERT_TRUE(pump([&] { return viewer->getYaw() < dragged - 1; }));
    EXPECT_NEAR(viewer->getYaw(), dragged - 5, 1e-6);
    xdotool({"mousemove", "--window", id, "320", "240", "click", "4"});
    ASSERT_TRUE(pump([&] { return viewer->getDistance() < distance; }));
    EXPECT_LT(viewer->getDistance(), distance) << "the wheel brings it nearer";
    key("r");
    ASSERT_TRUE(pump([&] { return viewer->getYaw() == yaw; }));
    EXPECT_DOUBLE_EQ(viewer->getYaw(), yaw);
    EXPECT_DOUBLE_EQ(viewer->getDistance(), distance);
    key("q");
    EXPECT_FALSE(pump([] { return false; })) << "q ends the view";
}

}  // namespace
