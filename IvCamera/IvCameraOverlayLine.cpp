/*
 * Builds the small scene graph of one overlay line once, then moves or recolours it by writing new
 * field values into the same nodes. Construction and later redraws both go through set, so the
 * colour clamp applies on either path.
 */
#include "IvCamera/IvCameraOverlayLine.h"

#include <Inventor/SoDB.h>
#include <Inventor/nodes/SoColorIndex.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoSeparator.h>

#include "IvCamera/IvOverlayColorIndex.h"

IvCameraOverlayLine::IvCameraOverlayLine(float x0, float y0, float x1, float y1, int colour) {
    SoDB::init();
    IvOverlayColorIndex::initClass();
    separator = new SoSeparator;
    colorIndex = new IvOverlayColorIndex;
    coords = new SoCoordinate3;
    lineSet = new SoIndexedLineSet;
    // This one reference keeps the three children alive, so the raw node pointers stay usable
    // until the destructor drops it.
    separator->ref();
    separator->addChild(colorIndex);
    separator->addChild(coords);
    separator->addChild(lineSet);
    const int32_t idx[3] = {0, 1, -1};
    lineSet->coordIndex.setValues(0, 3, idx);
    set(x0, y0, x1, y1, colour);
}

IvCameraOverlayLine::~IvCameraOverlayLine() { separator->unref(); }

void IvCameraOverlayLine::set(float x0, float y0, float x1, float y1, int colour) {
    colorIndex->index.setValue(clampColour(colour));
    coords->point.set1Value(0, SbVec3f(x0, y0, 0));
    coords->point.set1Value(1, SbVec3f(x1, y1, 0));
}
