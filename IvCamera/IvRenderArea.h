#pragma once
// The view's render area: renders a scene graph and, on top of it, an overlay
// scene graph whose SoColorIndex nodes pick colours from an overlay colour
// map (indices without an installed colour draw white).
#include <Inventor/SbColor.h>

#include <cstdint>
#include <vector>

class IvWindow;
class SoNode;

class IvRenderArea {
  public:
    static constexpr int mapSize = 256;

    explicit IvRenderArea(IvWindow* window);  // window may be null: nothing is drawn
    ~IvRenderArea();
    IvRenderArea(const IvRenderArea&) = delete;
    IvRenderArea& operator=(const IvRenderArea&) = delete;

    void setSceneGraph(SoNode* root);
    void setOverlaySceneGraph(SoNode* root);
    void setOverlayColorMap(int startIndex, int num, const SbColor* colors);
    const SbColor& overlayColor(int index) const;
    void setSize(int width, int height);
    IvWindow* window() const { return window_; }

    // Draws both graphs into the window's back buffer; false without a window.
    bool render();
    // The last rendered picture as RGB bytes, first row at the top.
    bool readPixels(std::vector<uint8_t>& rgb) const;
    // render(), then show it.
    void redraw();

  private:
    IvWindow* window_;
    SoNode* scene_ = nullptr;
    SoNode* overlay_ = nullptr;
    SbColor map_[mapSize];
};
