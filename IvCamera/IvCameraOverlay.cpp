/*
 * Draws lines and text over the camera image through a small scene graph with its own orthographic
 * camera. attachTo hands that graph and the colour map to a render area. Lines and text fields are
 * then addressed by the index they got on creation, and each line's index is also its child
 * position in lineGroup. Creation returns -1 when the table is full, and setters ignore an index
 * out of range.
 */
#include "IvCamera/IvCameraOverlay.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include "IvCamera/IvCameraOverlayLine.h"
#include "IvCamera/IvCameraTextField.h"
#include "IvCamera/IvRenderArea.h"

IvCameraOverlay::IvCameraOverlay()
    : lines(new IvCameraOverlayLine*[maxOverlayLines]()),
      lineCount(0),
      colorMap(new SbColor[3]),
      textFields(),
      textFieldCount(0) {
    SoDB::init();
    root = new SoSeparator;
    overlayCamera = new SoOrthographicCamera;
    lightModel = new SoLightModel;
    lineGroup = new SoSeparator;
    textGroup = new SoSeparator;
    root->ref();
    root->addChild(overlayCamera);
    // Must come before the two groups, because Inventor applies properties to the nodes traversed
    // later. BASE_COLOR shows the plain colours without any light.
    root->addChild(lightModel);
    root->addChild(lineGroup);
    root->addChild(textGroup);
    // A half turn about x: looking along +z with y downwards, spanning the image.
    overlayCamera->viewportMapping = SoCamera::CROP_VIEWPORT_FILL_FRAME;
    overlayCamera->position.setValue(0, 0, -0.5f);
    overlayCamera->orientation.setValue(SbRotation(1, 0, 0, 0));
    overlayCamera->aspectRatio = 4.0f / 3.0f;
    overlayCamera->nearDistance = 0;
    overlayCamera->farDistance = 1;
    overlayCamera->height = 0.75f;
    lightModel->model = SoLightModel::BASE_COLOR;
    colorMap[0].setValue(0.9f, 0.1f, 0.1f);
    colorMap[1].setValue(1, 1, 1);
    colorMap[2].setValue(0.1f, 0.9f, 0.1f);
}

IvCameraOverlay::~IvCameraOverlay() {
    for (int i = 0; i < lineCount; ++i) delete lines[i];
    for (int i = 0; i < textFieldCount; ++i) delete textFields[i];
    delete[] lines;
    delete[] colorMap;
    root->unref();
}

void IvCameraOverlay::attachTo(IvRenderArea* area) {
    area->setOverlaySceneGraph(root);
    // Fills three entries starting at index 1, so a line of colour 1 is drawn in colorMap[0].
    area->setOverlayColorMap(1, 3, colorMap);
}

int IvCameraOverlay::newLine(float x0, float y0, float x1, float y1, int colour) {
    if (lineCount == maxOverlayLines) return -1;
    auto* line = new IvCameraOverlayLine(x0, y0, x1, y1, colour);
    lineGroup->addChild(line->separator);
    lines[lineCount] = line;
    return lineCount++;
}

void IvCameraOverlay::redrawLine(int index, float x0, float y0, float x1, float y1, int colour) {
    if (index < 0 || index >= lineCount) return;
    lines[index]->set(x0, y0, x1, y1, colour);
}

void IvCameraOverlay::eraseLines(int first) {
    if (first < 0) return;
    for (int i = first; i < lineCount; ++i) {
        // Removing a child moves the later ones down, so the next to go is again at first. With
        // first = 2 and five lines, child 2 is removed three times.
        lineGroup->removeChild(first);
        delete lines[i];
        lines[i] = nullptr;
    }
    if (first < lineCount) lineCount = first;
}

void IvCameraOverlay::setSize(int a, int b) {
    // a is the height and b the width: 480 and 640 give 0.75 and 4/3. The cast prevents an integer
    // division.
    overlayCamera->height = static_cast<float>(a) / b;
    overlayCamera->aspectRatio = static_cast<float>(b) / a;
}

int IvCameraOverlay::newTextField() {
    if (textFieldCount == maxTextFields) return -1;
    auto* field = new IvCameraTextField;
    float height = overlayCamera->height.getValue();
    // y grows downwards, so field 0 lies near the bottom edge and later ones stack upwards: 0.335,
    // then 0.3 for a height of 0.75. The place is fixed at creation, and setSize does not move
    // existing fields.
    field->setLocation(-0.48f, height / 2 - 0.02f - 0.035f * textFieldCount);
    textGroup->addChild(field->root);
    textFields[textFieldCount] = field;
    return textFieldCount++;
}

void IvCameraOverlay::setText(int index, const char* text) {
    if (index < 0 || index >= textFieldCount) return;
    textFields[index]->setText(text);
}
