/*
 * Checks the overlay's scene graph and its bookkeeping of lines and text fields by reading node
 * fields directly. No window is created and nothing is rendered, so what is tested is the content
 * of the nodes and not their look on screen. Each test builds its own overlay, so indices start
 * from 0 every time.
 */
#include <Inventor/nodes/SoColorIndex.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTransform.h>
#include <gtest/gtest.h>

#include "IvCamera/IvCameraOverlay.h"
#include "IvCamera/IvCameraOverlayLine.h"
#include "IvCamera/IvCameraTextField.h"

namespace {

// The child order is part of the contract, because camera and light model affect only the siblings
// that follow them in the separator.
TEST(IvCameraOverlay, SceneGraphAndColourMap) {
    IvCameraOverlay o;
    ASSERT_EQ(o.root->getNumChildren(), 4);
    EXPECT_EQ(o.root->getChild(0), o.overlayCamera);
    EXPECT_EQ(o.root->getChild(1), o.lightModel);
    EXPECT_EQ(o.root->getChild(2), o.lineGroup);
    EXPECT_EQ(o.root->getChild(3), o.textGroup);
    // Base colour turns lighting off, so lines and text show their plain colour although the
    // overlay has no light.
    EXPECT_EQ(o.lightModel->model.getValue(), SoLightModel::BASE_COLOR);
    EXPECT_FLOAT_EQ(o.overlayCamera->height.getValue(), 0.75f);
    EXPECT_FLOAT_EQ(o.overlayCamera->position.getValue()[2], -0.5f);
    EXPECT_EQ(o.overlayCamera->viewportMapping.getValue(), SoCamera::CROP_VIEWPORT_FILL_FRAME);
    EXPECT_EQ(o.colorMap[0], SbColor(0.9f, 0.1f, 0.1f));
    EXPECT_EQ(o.colorMap[1], SbColor(1, 1, 1));
    EXPECT_EQ(o.colorMap[2], SbColor(0.1f, 0.9f, 0.1f));
    for (int i = 0; i < IvCameraOverlay::maxOverlayLines; ++i) ASSERT_EQ(o.lines[i], nullptr);
}

struct ColourCase {
    int given, drawn;
};

// Runs the same check for each pair of given and drawn colour.
class LineColour : public testing::TestWithParam<ColourCase> {};

// The colour goes through both newLine and redrawLine, so neither path may skip the clamp.
TEST_P(LineColour, OutOfRangeDrawsInColourOne) {
    IvCameraOverlay o;
    int i = o.newLine(0, 0, 1, 1, GetParam().given);
    EXPECT_EQ(o.lines[i]->colorIndex->index[0], GetParam().drawn);
    o.redrawLine(i, 0, 0, 1, 1, GetParam().given);
    EXPECT_EQ(o.lines[i]->colorIndex->index[0], GetParam().drawn);
}

// The values sit on and just beyond both ends of the range: 1 and 6 are kept, while 0, 7 and -2
// become 1.
INSTANTIATE_TEST_SUITE_P(IvCameraOverlay, LineColour,
                         testing::Values(ColourCase{0, 1}, ColourCase{1, 1}, ColourCase{3, 3},
                                         ColourCase{6, 6}, ColourCase{7, 1}, ColourCase{-2, 1}));

// Indices are handed out in sequence up to 999. The next request returns -1 and leaves the count
// at 1000.
TEST(IvCameraOverlay, LineNodesAndLimit) {
    IvCameraOverlay o;
    EXPECT_EQ(o.newLine(0.1f, 0.2f, 0.3f, 0.4f, 2), 0);
    IvCameraOverlayLine* l = o.lines[0];
    ASSERT_EQ(l->separator->getNumChildren(), 3);
    EXPECT_EQ(l->lineSet->coordIndex.getNum(), 3);
    // The -1 ends the polyline that joins points 0 and 1.
    EXPECT_EQ(l->lineSet->coordIndex[2], -1);
    EXPECT_EQ(l->coords->point[1], SbVec3f(0.3f, 0.4f, 0));
    EXPECT_EQ(o.lineGroup->getChild(0), l->separator);
    for (int i = 1; i < IvCameraOverlay::maxOverlayLines; ++i)
        ASSERT_EQ(o.newLine(0, 0, 1, 1, 1), i);
    EXPECT_EQ(o.newLine(0, 0, 1, 1, 1), -1);
    EXPECT_EQ(o.lineCount, IvCameraOverlay::maxOverlayLines);
}

TEST(IvCameraOverlay, RedrawOutsideRangeIsIgnored) {
    IvCameraOverlay o;
    o.newLine(0, 0, 1, 1, 1);
    o.redrawLine(1, 5, 5, 5, 5, 2);
    o.redrawLine(-1, 5, 5, 5, 5, 2);
    EXPECT_EQ(o.lines[0]->coords->point[0], SbVec3f(0, 0, 0));
}

TEST(IvCameraOverlay, EraseLinesFromFirst) {
    IvCameraOverlay o;
    for (int i = 0; i < 5; ++i) o.newLine(i, 0, i, 1, 1);
    o.eraseLines(-1);
    EXPECT_EQ(o.lineCount, 5);
    o.eraseLines(2);
    EXPECT_EQ(o.lineCount, 2);
    EXPECT_EQ(o.lineGroup->getNumChildren(), 2);
    EXPECT_EQ(o.lines[2], nullptr);
    EXPECT_EQ(o.newLine(9, 9, 9, 9, 1), 2);
    // Past the end: nothing to erase and no holes in the line array.
    o.eraseLines(10);
    EXPECT_EQ(o.lineCount, 3);
    o.eraseLines(0);
    EXPECT_EQ(o.lineCount, 0);
    EXPECT_EQ(o.lineGroup->getNumChildren(), 0);
}

// The camera height is image height over width, so 240 by 320 gives 0.75 and 100 by 400 gives
// 0.25, while the width stays 1.
TEST(IvCameraOverlay, SetSizeKeepsOneUnitAcrossTheWidth) {
    IvCameraOverlay o;
    o.setSize(240, 320);
    EXPECT_FLOAT_EQ(o.overlayCamera->height.getValue(), 0.75f);
    EXPECT_FLOAT_EQ(o.overlayCamera->aspectRatio.getValue(), 320.0f / 240);
    o.setSize(100, 400);
    EXPECT_FLOAT_EQ(o.overlayCamera->height.getValue(), 0.25f);
}

TEST(IvCameraOverlay, TextFieldsStackAndAreLimited) {
    IvCameraOverlay o;
    for (int i = 0; i < IvCameraOverlay::maxTextFields; ++i) {
        ASSERT_EQ(o.newTextField(), i);
        SbVec3f t = o.textFields[i]->transform->translation.getValue();
        EXPECT_FLOAT_EQ(t[0], -0.48f);
        // Each field is offset by 0.035 from the one before, which takes y from 0.355 for the
        // first to -0.17 for the sixteenth.
        EXPECT_NEAR(t[1], 0.375f - 0.02f - 0.035f * i, 1e-6);
        EXPECT_EQ(o.textFields[i]->colorIndex->index[0], 2);
    }
    EXPECT_EQ(o.newTextField(), -1);
    o.setText(3, "hello");
    // The two indices just outside the valid range 0 to 15 must be ignored without a crash.
    o.setText(16, "ignored");
    o.setText(-1, "ignored");
    EXPECT_EQ(o.textFields[3]->text->string[0], SbString("hello"));
    EXPECT_EQ(o.textGroup->getNumChildren(), IvCameraOverlay::maxTextFields);
}

// Position and colour have to come before the text, since a node affects only what is traversed
// after it.
TEST(IvCameraTextField, NodesInOrder) {
    IvCameraTextField f;
    ASSERT_EQ(f.root->getNumChildren(), 3);
    EXPECT_EQ(f.root->getChild(0), f.transform);
    EXPECT_EQ(f.root->getChild(1), f.colorIndex);
    EXPECT_EQ(f.root->getChild(2), f.text);
    f.setColor(3);
    f.setLocation(0.1f, 0.2f);
    f.setText("abc");
    EXPECT_EQ(f.colorIndex->index[0], 3);
    EXPECT_EQ(f.transform->translation.getValue(), SbVec3f(0.1f, 0.2f, 0));
}

}  // namespace
