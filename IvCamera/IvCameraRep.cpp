/*
 * Keeps a frustum glyph in step with a camera, as five points joined by a fixed line set and
 * placed by a transform node. The drive methods and setSize end in update, which recomputes points
 * and placement from the attached nodes, and field sensors call it again when a watched field
 * changes. The attach methods only store a pointer, so their effect shows at the next update.
 */
#include "IvCamera/IvCameraRep.h"

#include <Inventor/SbLinear.h>
#include <Inventor/SoDB.h>
#include <Inventor/actions/SoGetMatrixAction.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>
#include <Inventor/sensors/SoFieldSensor.h>

#include <cmath>

IvCameraRep::IvCameraRep() {
    SoDB::init();
    root_ = new SoSeparator;
    placement_ = new SoTransform;
    frustum_ = new SoCoordinate3;
    root_->ref();
    root_->addChild(placement_);
    root_->addChild(frustum_);
    auto* lines = new SoIndexedLineSet;
    // Centre of projection to the four image corners, and the image rectangle.
    const int32_t idx[] = {0, 1, -1, 0, 2, -1, 0, 3, -1, 0, 4, -1, 1, 2, 3, 4, 1, -1};
    lines->coordIndex.setValues(0, sizeof idx / sizeof idx[0], idx);
    root_->addChild(lines);
    update();
}

IvCameraRep::~IvCameraRep() {
    // Deleting a sensor detaches it, so no callback can arrive with a pointer to this object after
    // it is gone.
    delete cameraSensor_;
    delete transformSensor_;
    root_->unref();
}

void IvCameraRep::attachInteriorOrientation(SoPerspectiveCamera* camera) { camera_ = camera; }

void IvCameraRep::attachCoordinateTransform(SoTransform* transform) { transform_ = transform; }

void IvCameraRep::driveInteriorOrientation(SoPerspectiveCamera* camera) {
    attachInteriorOrientation(camera);
    delete cameraSensor_;
    cameraSensor_ = new SoFieldSensor(changed, this);
    cameraSensor_->attach(&camera->heightAngle);
    update();
}

void IvCameraRep::driveCoordinateTransform(SoTransform* transform) {
    attachCoordinateTransform(transform);
    delete transformSensor_;
    transformSensor_ = new SoFieldSensor(changed, this);
    transformSensor_->attach(&transform->rotation);
    update();
}

void IvCameraRep::setSize(int height, int width) {
    // A size of zero or less leaves the previous aspect ratio in place.
    if (height > 0 && width > 0) aspect_ = static_cast<float>(width) / height;
    update();
}

void IvCameraRep::changed(void* data, SoSensor*) { static_cast<IvCameraRep*>(data)->update(); }

void IvCameraRep::update() {
    // Camera coordinates: image plane z = 0, centre of projection at z = -F.
    float f = 1;
    if (camera_) {
        // Half the image height over F is the tangent of half the height angle, so an angle of 2
        // atan(0.375) gives F = 1. A tangent of zero or less keeps F at 1.
        float t = std::tan(camera_->heightAngle.getValue() / 2);
        if (t > 0) f = 0.375f / t;
    }
    // At the initial 4:3 aspect hx is 0.5, so the image rectangle is 1 wide and 0.75 high.
    float hx = 0.375f * aspect_, hy = 0.375f;
    frustum_->point.set1Value(0, SbVec3f(0, 0, -f));
    frustum_->point.set1Value(1, SbVec3f(-hx, -hy, 0));
    frustum_->point.set1Value(2, SbVec3f(hx, -hy, 0));
    frustum_->point.set1Value(3, SbVec3f(hx, hy, 0));
    frustum_->point.set1Value(4, SbVec3f(-hx, hy, 0));
    if (transform_) {
        // The glyph sits in world coordinates: camera to world is the inverse.
        SoGetMatrixAction ma{SbViewportRegion()};
        ma.apply(transform_);
        placement_->setMatrix(ma.getMatrix().inverse());
    }
}
