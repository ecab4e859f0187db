/*
 * Assembles the nodes of one overlay text line and changes it later through their fields.
 */
#include "IvCamera/IvCameraTextField.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoColorIndex.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTransform.h>

#include "IvCamera/IvOverlayColorIndex.h"

IvCameraTextField::IvCameraTextField() {
    SoDB::init();
    IvOverlayColorIndex::initClass();
    root = new SoSeparator;
    transform = new SoTransform;
    colorIndex = new IvOverlayColorIndex;
    text = new SoText2;
    root->ref();
    root->addChild(transform);
    root->addChild(colorIndex);
    root->addChild(text);
    // The left edge of the image is at x = -0.5, so the text starts just inside it.
    setLocation(-0.48f, 0);
    setColor(2);
}

IvCameraTextField::~IvCameraTextField() { root->unref(); }

void IvCameraTextField::setText(const char* s) { text->string.set1Value(0, s); }

// The index is passed on as given, without the clamp that line colours get.
void IvCameraTextField::setColor(int index) { colorIndex->index.setValue(index); }

void IvCameraTextField::setLocation(float x, float y) { transform->translation.setValue(x, y, 0); }
