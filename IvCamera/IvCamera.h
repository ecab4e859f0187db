#pragma once
// An Inventor camera that follows the stereo camera model: image plane z = 0,
// centre of projection at z = -1/beta, u = X/(1 + beta Z), v = Y/(1 + beta Z),
// with the image 1.0 wide and 0.75 high, y downwards. A transform maps world
// to camera coordinates. Marks are drawn on the view's 2-D overlay.
#include <Inventor/SbLinear.h>

#include "IvCamera/IvCameraOverlay.h"
#include "IvCamera/IvCameraRep.h"
#include "IvCamera/IvCameraView.h"

class IvWindow;
class SoPerspectiveCamera;
class SoTransform;

class IvCamera {
  public:
    explicit IvCamera(IvWindow* parent);
    ~IvCamera();
    IvCamera(const IvCamera&) = delete;
    IvCamera& operator=(const IvCamera&) = delete;

    // beta below 0.0001 is taken as 0.0001.
    void setInteriorOrientation(float beta);
    void project(SbVec3f& world, SbVec2f& image);
    // Shared results, overwritten by the next call.
    SbVec2f& getProjection(SbVec3f& world);
    SbVec3f& getCamera3DPoint(const SbVec3f& world);
    // Translation and rotation quaternion, scalar first.
    void getCoordinateTransform(float& x, float& y, float& z, float& q0, float& q1, float& q2,
                                float& q3);
    void getCoordinateTransform(SbVec3f& translation, SbRotation& rotation);
    // Draws the two principal axes (two standard deviations) of an image
    // ellipse; id < 0 makes new lines. The id of the first line, or -1.
    int drawBlob(int id, float u, float v, float e0, float e1, float l0, float l1);
    void setSize(int a, int b, int c, int d);

    IvCameraRep rep;
    IvCameraView view;
    IvCameraOverlay overlay;
    float focalLength;
    SbMatrix worldToCamera;
    SoPerspectiveCamera* camera;
    SoTransform* transform;
};
