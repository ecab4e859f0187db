#pragma once
// The colour index node of overlay lines and text. Colour indices only mean
// something in colour-index visuals; here each index is looked up in the
// overlay colour map of the render area drawing it and drawn as that colour.
#include <Inventor/elements/SoLazyElement.h>
#include <Inventor/lists/SbList.h>
#include <Inventor/nodes/SoColorIndex.h>
#include <Inventor/nodes/SoSubNode.h>

class IvRenderArea;

class IvOverlayColorIndex : public SoColorIndex {
    SO_NODE_HEADER(IvOverlayColorIndex);

  public:
    static void initClass();
    IvOverlayColorIndex();

    void GLRender(SoGLRenderAction* action) override;

    // The render area whose overlay is being drawn (null otherwise).
    static const IvRenderArea* drawing;

  protected:
    ~IvOverlayColorIndex() override;

  private:
    SoColorPacker packer_;
};
