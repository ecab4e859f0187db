/*
 * Holds a camera, a world-to-camera transform and a scene, and refills the child list of one root
 * node whenever one of them is set. The render area receives that root once, in the constructor,
 * and so draws later changes without being told of them.
 */
#include "IvCamera/IvCameraView.h"

#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoTransform.h>

#include "IvCamera/IvRenderArea.h"

IvCameraView::IvCameraView(IvWindow* parent)
    : area_(new IvRenderArea(parent)), root_(new SoSeparator) {
    root_->ref();
    area_->setSceneGraph(root_);
}

IvCameraView::~IvCameraView() {
    if (scene_) scene_->unref();
    root_->unref();
    delete area_;
}

void IvCameraView::attachInteriorOrientation(SoPerspectiveCamera* camera) {
    camera_ = camera;
    rebuild();
}

void IvCameraView::attachCoordinateTransform(SoTransform* transform) {
    transform_ = transform;
    rebuild();
}

void IvCameraView::setSceneGraph(SoNode* scene) {
    // Taking the new reference before dropping the old one keeps the scene alive when the same
    // node is set again.
    if (scene) scene->ref();
    if (scene_) scene_->unref();
    scene_ = scene;
    rebuild();
}

void IvCameraView::setSize(int height, int width, int, int) { area_->setSize(width, height); }

// camera, world-to-camera transform, scene: the scene is seen in camera coordinates.
void IvCameraView::rebuild() {
    root_->removeAllChildren();
    if (camera_) root_->addChild(camera_);
    if (transform_) root_->addChild(transform_);
    if (scene_) root_->addChild(scene_);
}
