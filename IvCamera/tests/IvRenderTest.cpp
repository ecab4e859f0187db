// Renders a camera view with its overlay into a hidden window (Xvfb, or SDL's
// offscreen driver without X) and reads the picture back.
#include <Inventor/nodes/SoCube.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "IvCamera/IvCamera.h"
#include "IvCamera/IvRenderArea.h"
#include "IvCamera/IvWindow.h"

namespace {

// The image is 1.0 by 0.75 units, so 320 / 1.0 and 240 / 0.75 give the same 320 pixels per unit in
// both directions.
constexpr int W = 320, H = 240;

struct Rgb {
    int r, g, b;
};

// Pixel of an image coordinate (1.0 wide, 0.75 high, centred, y downwards).
void toPixel(float x, float y, int& col, int& row) {
    // Moves the origin from the centre to the top left corner, then scales: (0, -0.2) becomes
    // column 160, row 56. The result is not clamped: x = 0.5 gives column 320, one past the last,
    // so callers that index the picture directly must pass points inside the image.
    col = static_cast<int>((x + 0.5f) * W);
    row = static_cast<int>((y + 0.375f) / 0.75f * H);
}

// The colour that dominates a 5 x 5 neighbourhood (lines are one pixel wide).
Rgb brightestNear(const std::vector<uint8_t>& rgb, int col, int row) {
    // Brightness is the plain sum of the three channels. Black comes back when nothing in the
    // square is lit, which lets a test prove that an area is empty.
    Rgb best{0, 0, 0};
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int c = col + dx, r = row + dy;
            if (c < 0 || r < 0 || c >= W || r >= H) continue;
            // Three bytes a pixel, rows packed without padding and the top row first.
            const uint8_t* p = &rgb[(static_cast<size_t>(r) * W + c) * 3];
            if (p[0] + p[1] + p[2] > best.r + best.g + best.b) best = {p[0], p[1], p[2]};
        }
    return best;
}

class IvRender : public testing::Test {
  protected:
    void SetUp() override {
        // This must come before the window is built, as SDL reads the variable when its video part
        // starts. The final 0 keeps a driver that is already set in the environment.
        if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        window_ = std::make_unique<IvWindow>(W, H, "IvCamera", false);
        // Skipping in SetUp() also keeps the test body from running, so the tests can use window_
        // without checking it.
        if (!window_->ok()) GTEST_SKIP() << "no OpenGL context: " << window_->error();
    }
    std::unique_ptr<IvWindow> window_;
};

TEST_F(IvRender, OverlayLinesInMappedColoursAtTheirImagePositions) {
    IvCamera cam(window_.get());
    // Height comes first here, the reverse of the IvWindow constructor.
    cam.setSize(H, W, 0, 0);
    cam.overlay.newLine(-0.3f, -0.2f, 0.3f, -0.2f, 1);   // red, upper half (y downwards)
    cam.overlay.newLine(0.3f, 0.0f, 0.3f, 0.3f, 3);      // green, lower right
    cam.overlay.newLine(-0.4f, 0.25f, -0.1f, 0.25f, 2);  // white, lower left
    IvRenderArea* area = cam.view.getRenderArea();
    ASSERT_TRUE(area->render());
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(area->readPixels(rgb));

    int c, r;
    toPixel(0, -0.2f, c, r);
    Rgb red = brightestNear(rgb, c, r);
    EXPECT_NEAR(red.r, 229, 3);
    EXPECT_NEAR(red.g, 25, 3);
    EXPECT_NEAR(red.b, 25, 3);
    toPixel(0, 0.2f, c, r);  // the mirror position stays dark: y runs downwards
    Rgb none = brightestNear(rgb, c, r);
    // A zero sum for the brightest pixel means that all 25 sampled pixels are black.
    EXPECT_EQ(none.r + none.g + none.b, 0);

    toPixel(0.3f, 0.15f, c, r);
    Rgb green = brightestNear(rgb, c, r);
    EXPECT_NEAR(green.r, 25, 3);
    EXPECT_NEAR(green.g, 229, 3);
    EXPECT_NEAR(green.b, 25, 3);

    toPixel(-0.25f, 0.25f, c, r);
    Rgb white = brightestNear(rgb, c, r);
    EXPECT_EQ(white.r, 255);
    EXPECT_EQ(white.g, 255);
    EXPECT_EQ(white.b, 255);
}

TEST_F(IvRender, SceneIsSeenThroughTheCamera) {
    IvCamera cam(window_.get());
    auto* scene = new SoSeparator;
    auto* mat = new SoMaterial;
    // Emission needs no light, and with black diffuse the cube stays blue however it is lit.
    mat->emissiveColor.setValue(0, 0, 1);
    mat->diffuseColor.setValue(0, 0, 0);
    auto* place = new SoTransform;
    place->translation.setValue(0.2f, 0.1f, 3);  // projects to (0.05, 0.025)
    auto* cube = new SoCube;
    // The front face lies at depth 2.9, so its half edge covers about 0.1 * 0.75 / 2.9 = 0.026
    // units or 8 pixels. The single pixel read below, near column 176 and row 128, is thus well
    // inside the cube.
    cube->width = cube->height = cube->depth = 0.2f;
    scene->addChild(mat);
    scene->addChild(place);
    scene->addChild(cube);
    cam.view.setSceneGraph(scene);
    IvRenderArea* area = cam.view.getRenderArea();
    ASSERT_TRUE(area->render());
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(area->readPixels(rgb));
    int c, r;
    toPixel(0.05f, 0.025f, c, r);
    const uint8_t* p = &rgb[(static_cast<size_t>(r) * W + c) * 3];
    EXPECT_GT(p[2], 200);
    EXPECT_LT(p[0], 30);
    toPixel(-0.3f, -0.3f, c, r);
    p = &rgb[(static_cast<size_t>(r) * W + c) * 3];
    EXPECT_EQ(p[2], 0);
}

}  // namespace
