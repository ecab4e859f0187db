/*
 * Projects world points into image coordinates with one Inventor camera and one transform, which
 * the rep and the view share. setInteriorOrientation turns beta into the camera's fields. project
 * goes the other way, recovering the focal length from the height angle after getCamera3DPoint has
 * refreshed worldToCamera from the transform. drawBlob and setSize pass their work on to the
 * overlay and the viewers.
 */
#include "IvCamera/IvCamera.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGetMatrixAction.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoTransform.h>

#include <cmath>

IvCamera::IvCamera(IvWindow* parent)
    : view(parent), focalLength(1), camera(new SoPerspectiveCamera), transform(new SoTransform) {
    // New Inventor nodes start with a reference count of zero. Holding our own references keeps
    // both nodes alive until the destructor, even if a viewer drops its references.
    camera->ref();
    transform->ref();
    overlay.attachTo(view.getRenderArea());
    rep.attachInteriorOrientation(camera);
    rep.attachCoordinateTransform(transform);
    view.attachInteriorOrientation(camera);
    view.attachCoordinateTransform(transform);
    rep.driveInteriorOrientation(camera);
    rep.driveCoordinateTransform(transform);
    setInteriorOrientation(1);
}

IvCamera::~IvCamera() {
    transform->unref();
    camera->unref();
}

void IvCamera::setInteriorOrientation(float beta) {
    // Keeps the divisions below finite and limits the focal length to 10000.
    if (beta < 0.0001f) beta = 0.0001f;
    focalLength = 1 / beta;
    camera->position.setValue(0, 0, -1 / beta);
    // A half turn about x: looking along +z with y downwards.
    camera->orientation.setValue(SbRotation(1, 0, 0, 0));
    // The image half-height 0.375 seen from distance 1/beta.
    camera->heightAngle = 2 * std::atan(0.375f * beta);
    camera->aspectRatio = 4.0f / 3.0f;
    camera->nearDistance = 0.1f / beta;
    camera->farDistance = 100;
}

SbVec3f& IvCamera::getCamera3DPoint(const SbVec3f& world) {
    static SbVec3f p;
    SoGetMatrixAction ma{SbViewportRegion()};
    ma.apply(transform);
    worldToCamera = ma.getMatrix();
    worldToCamera.multVecMatrix(world, p);
    return p;
}

void IvCamera::project(SbVec3f& world, SbVec2f& image) {
    // Copied, because the returned reference is to a static that the next call overwrites.
    SbVec3f p = getCamera3DPoint(world);
    // Read back, so that a height angle changed elsewhere is honoured.
    float f = 0.375f / std::tan(camera->heightAngle.getValue() / 2);
    focalLength = f;
    // Same as 1 + beta Z, since f is 1/beta. With f = 2 the point (1, 0, 2) gives d = 2 and u =
    // 0.5. A point at Z = -f makes d zero, so callers must keep clear of that plane.
    float d = 1 + p[2] / f;
    image.setValue(p[0] / d, p[1] / d);
}

SbVec2f& IvCamera::getProjection(SbVec3f& world) {
    static SbVec2f image;
    project(world, image);
    return image;
}

void IvCamera::getCoordinateTransform(float& x, float& y, float& z, float& q0, float& q1, float& q2,
                                      float& q3) {
    SbVec3f t = transform->translation.getValue();
    x = t[0];
    y = t[1];
    z = t[2];
    // Inventor keeps the scalar last.
    float q[4];
    transform->rotation.getValue().getValue(q[0], q[1], q[2], q[3]);
    q0 = q[3];
    q1 = q[0];
    q2 = q[1];
    q3 = q[2];
}

void IvCamera::getCoordinateTransform(SbVec3f& translation, SbRotation& rotation) {
    translation = transform->translation.getValue();
    rotation = transform->rotation.getValue();
}

int IvCamera::drawBlob(int id, float u, float v, float e0, float e1, float l0, float l1) {
    // l0 and l1 are variances and must not be negative. (e0, e1) is the direction of the first
    // axis, and (e1, -e0) is perpendicular to it.
    float s0 = 2 * std::sqrt(l0), s1 = 2 * std::sqrt(l1);
    float a[4] = {u - s0 * e0, v - s0 * e1, u + s0 * e0, v + s0 * e1};
    float b[4] = {u + s1 * e1, v - s1 * e0, u - s1 * e1, v + s1 * e0};
    if (id < 0) {
        int first = overlay.newLine(a[0], a[1], a[2], a[3], 1);
        if (first < 0) return -1;
        // Takes the index after first, which the redraw below relies on when it uses id + 1.
        overlay.newLine(b[0], b[1], b[2], b[3], 1);
        return first;
    }
    overlay.redrawLine(id, a[0], a[1], a[2], a[3], 1);
    overlay.redrawLine(id + 1, b[0], b[1], b[2], b[3], 1);
    return id;
}

void IvCamera::setSize(int a, int b, int c, int d) {
    view.setSize(a, b, c, d);
    overlay.setSize(a, b);
    rep.setSize(a, b);
}
