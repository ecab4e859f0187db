/*
 * Draws a colour index as an RGB colour taken from the map of the render area that is drawing,
 * which announces itself through a static pointer. Without such an area, or with no index set, the
 * base class does the rendering.
 */
#include "IvCamera/IvOverlayColorIndex.h"

#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/elements/SoLazyElement.h>

#include "IvCamera/IvRenderArea.h"

SO_NODE_SOURCE(IvOverlayColorIndex);

const IvRenderArea* IvOverlayColorIndex::drawing = nullptr;

void IvOverlayColorIndex::initClass() {
    // Each overlay line and text field calls this, but the class may be registered only once.
    static bool done = false;
    if (done) return;
    SO_NODE_INIT_CLASS(IvOverlayColorIndex, SoColorIndex, "SoColorIndex");
    done = true;
}

IvOverlayColorIndex::IvOverlayColorIndex() { SO_NODE_CONSTRUCTOR(IvOverlayColorIndex); }

IvOverlayColorIndex::~IvOverlayColorIndex() = default;

void IvOverlayColorIndex::GLRender(SoGLRenderAction* action) {
    if (!drawing || index.getNum() < 1) {
        SoColorIndex::GLRender(action);
        return;
    }
    // The element keeps the pointer, so the colour must outlive the traversal.
    const SbColor& c = drawing->overlayColor(index[0]);
    SoLazyElement::setDiffuse(action->getState(), this, 1, &c, &packer_);
}
