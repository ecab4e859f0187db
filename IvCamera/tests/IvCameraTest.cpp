/*
 * Checks the camera's projection, its node fields and the blob drawing by comparing them with
 * values worked out by hand. The cameras get a null window, so no GL context is needed and nothing
 * is drawn. Image coordinates follow x / (1 + beta * z) for a point in camera coordinates, and the
 * focal length is 1 / beta.
 */
#include <Inventor/nodes/SoColorIndex.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoTransform.h>
#include <gtest/gtest.h>

#include <cmath>

#include "IvCamera/IvCamera.h"
#include "IvCamera/IvCameraOverlayLine.h"

namespace {

// A new camera behaves as if beta were 1, with the centre of projection one focal length behind
// the image plane at z = 0.
TEST(IvCamera, ConstructionSetsUnitBeta) {
    IvCamera cam(nullptr);
    EXPECT_FLOAT_EQ(cam.focalLength, 1);
    EXPECT_EQ(cam.camera->position.getValue(), SbVec3f(0, 0, -1));
    EXPECT_FLOAT_EQ(cam.camera->heightAngle.getValue(), 2 * std::atan(0.375f));
}

TEST(IvCamera, ProjectsThroughTheCameraModel) {
    IvCamera cam(nullptr);
    SbVec3f p(0.5f, 0, 1);
    SbVec2f img;
    cam.project(p, img);
    EXPECT_NEAR(img[0], 0.25f, 1e-6);
    EXPECT_NEAR(img[1], 0, 1e-6);

    cam.setInteriorOrientation(0.5f);
    SbVec3f q(0.3f, -0.6f, 4);
    SbVec2f& shared = cam.getProjection(q);
    EXPECT_NEAR(shared[0], 0.3f / (1 + 0.5f * 4), 1e-6);
    EXPECT_NEAR(shared[1], -0.6f / (1 + 0.5f * 4), 1e-6);
    EXPECT_NEAR(cam.focalLength, 2, 1e-5);
}

// The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and the translation then gives (1, 3, 3).
// Dividing by 1 + 3 yields 0.25 and 0.75. Translating before rotating would give other numbers.
TEST(IvCamera, ProjectionGoesThroughTheTransform) {
    IvCamera cam(nullptr);
    cam.transform->translation.setValue(1, 2, 3);
    cam.transform->rotation.setValue(SbVec3f(0, 0, 1), static_cast<float>(M_PI / 2));
    SbVec3f& c = cam.getCamera3DPoint(SbVec3f(1, 0, 0));
    EXPECT_NEAR(c[0], 1, 1e-6);
    EXPECT_NEAR(c[1], 3, 1e-6);
    EXPECT_NEAR(c[2], 3, 1e-6);
    SbVec3f w(1, 0, 0);
    SbVec2f img = cam.getProjection(w);
    EXPECT_NEAR(img[0], 1 / 4.0f, 1e-6);
    EXPECT_NEAR(img[1], 3 / 4.0f, 1e-6);
}

// The angle is written straight to the node, bypassing setInteriorOrientation. The projection must
// pick up F = 4 from it, which gives 1 / (1 + 4 / 4) = 0.5.
TEST(IvCamera, HeightAngleChangedElsewhereIsHonoured) {
    IvCamera cam(nullptr);
    cam.camera->heightAngle = 2 * std::atan(0.375f / 4);  // F = 4
    SbVec3f p(1, 1, 4);
    SbVec2f img;
    cam.project(p, img);
    EXPECT_NEAR(cam.focalLength, 4, 1e-4);
    EXPECT_NEAR(img[0], 0.5f, 1e-5);
}

// Pairs the beta passed in with the one the camera should actually work with.
struct BetaCase {
    float beta, used;
};

class InteriorOrientation : public testing::TestWithParam<BetaCase> {};

TEST_P(InteriorOrientation, SetsCameraNodeFields) {
    IvCamera cam(nullptr);
    cam.setInteriorOrientation(GetParam().beta);
    float b = GetParam().used;
    EXPECT_FLOAT_EQ(cam.focalLength, 1 / b);
    EXPECT_FLOAT_EQ(cam.camera->position.getValue()[2], -1 / b);
    EXPECT_FLOAT_EQ(cam.camera->heightAngle.getValue(), 2 * std::atan(0.375f * b));
    EXPECT_FLOAT_EQ(cam.camera->aspectRatio.getValue(), 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(cam.camera->nearDistance.getValue(), 0.1f / b);
    EXPECT_FLOAT_EQ(cam.camera->farDistance.getValue(), 100);
    float q[4];
    cam.camera->orientation.getValue().getValue(q[0], q[1], q[2], q[3]);
    // The expected orientation is a half turn about x. The absolute value is compared because a
    // quaternion and its negative stand for the same rotation.
    EXPECT_FLOAT_EQ(std::fabs(q[0]), 1);
    EXPECT_FLOAT_EQ(q[3], 0);
}

// Beta is held at 0.0001 or more, so zero, negative and tiny values give a finite focal length of
// 10000 instead of a division by zero.
INSTANTIATE_TEST_SUITE_P(IvCamera, InteriorOrientation,
                         testing::Values(BetaCase{1, 1}, BetaCase{0.25f, 0.25f},
                                         BetaCase{0, 0.0001f}, BetaCase{-3, 0.0001f},
                                         BetaCase{0.00005f, 0.0001f}));

// Inventor stores the scalar part of a quaternion last, while this call returns it first as q0. A
// turn of 0.5 about y has the half angle 0.25, hence cos(0.25) in q0 and sin(0.25) in q2.
TEST(IvCamera, CoordinateTransformIsScalarFirst) {
    IvCamera cam(nullptr);
    cam.transform->translation.setValue(1, 2, 3);
    SbRotation r(SbVec3f(0, 1, 0), 0.5f);
    cam.transform->rotation.setValue(r);
    float x, y, z, q0, q1, q2, q3;
    cam.getCoordinateTransform(x, y, z, q0, q1, q2, q3);
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(z, 3);
    EXPECT_NEAR(q0, std::cos(0.25f), 1e-6);
    EXPECT_NEAR(q2, std::sin(0.25f), 1e-6);
    EXPECT_NEAR(q1, 0, 1e-6);
    SbVec3f t;
    SbRotation rot;
    cam.getCoordinateTransform(t, rot);
    EXPECT_EQ(t, SbVec3f(1, 2, 3));
    EXPECT_TRUE(rot.equals(r, 1e-6f));
}

// The last two arguments are variances: 0.01 and 0.04 have the roots 0.1 and 0.2, so the half axes
// are 0.2 and 0.4. The second line is perpendicular to the given direction.
TEST(IvCamera, DrawBlobAxesAtTwoStandardDeviations) {
    IvCamera cam(nullptr);
    int id = cam.drawBlob(-1, 0, 0, 1, 0, 0.01f, 0.04f);
    EXPECT_EQ(id, 0);
    ASSERT_EQ(cam.overlay.lineCount, 2);
    // Fetches the point array anew on each call, so the checks after the redraw see the current
    // values.
    auto pts = [&](int i) { return cam.overlay.lines[i]->coords->point.getValues(0); };
    EXPECT_TRUE(pts(0)[0].equals(SbVec3f(-0.2f, 0, 0), 1e-6f));
    EXPECT_TRUE(pts(0)[1].equals(SbVec3f(0.2f, 0, 0), 1e-6f));
    EXPECT_TRUE(pts(1)[0].equals(SbVec3f(0, -0.4f, 0), 1e-6f));
    EXPECT_TRUE(pts(1)[1].equals(SbVec3f(0, 0.4f, 0), 1e-6f));
    EXPECT_EQ(cam.overlay.lines[0]->colorIndex->index[0], 1);

    // Redrawing moves the same two lines.
    EXPECT_EQ(cam.drawBlob(id, 0.1f, 0.1f, 0, 1, 0.01f, 0.01f), 0);
    EXPECT_EQ(cam.overlay.lineCount, 2);
    // With the direction (0, 1) the first axis starts at y = 0.1 - 0.2 = -0.1. The second axis
    // points along (-1, 0), so its start lies at x = 0.1 + 0.2 = 0.3.
    EXPECT_TRUE(pts(0)[0].equals(SbVec3f(0.1f, -0.1f, 0), 1e-6f));
    EXPECT_TRUE(pts(1)[0].equals(SbVec3f(0.3f, 0.1f, 0), 1e-6f));
}

// A new blob needs two free lines, and a full overlay has none, so the failure is passed on as -1.
TEST(IvCamera, DrawBlobFailsWhenOverlayIsFull) {
    IvCamera cam(nullptr);
    for (int i = 0; i < IvCameraOverlay::maxOverlayLines; ++i) cam.overlay.newLine(0, 0, 1, 1, 1);
    EXPECT_EQ(cam.drawBlob(-1, 0, 0, 1, 0, 0.01f, 0.01f), -1);
}

// Height comes before width here, as in the overlay's own setSize; swapping them would turn the
// aspect ratio upside down.
TEST(IvCamera, SetSizeReachesOverlay) {
    IvCamera cam(nullptr);
    cam.setSize(480, 640, 0, 0);
    EXPECT_FLOAT_EQ(cam.overlay.overlayCamera->height.getValue(), 0.75f);
    EXPECT_FLOAT_EQ(cam.overlay.overlayCamera->aspectRatio.getValue(), 640.0f / 480.0f);
}

}  // namespace
