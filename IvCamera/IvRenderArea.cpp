/*
 * Renders a scene and then an overlay into the back buffer of a window it does not own. Both
 * graphs are held by reference and either may be null. Reading pixels uses the back buffer, so it
 * belongs after render and before a swap, which leaves that buffer undefined.
 */
#include "IvCamera/IvRenderArea.h"

#include <GL/gl.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoNode.h>

#include <algorithm>

#include "IvCamera/IvOverlayColorIndex.h"
#include "IvCamera/IvWindow.h"

IvRenderArea::IvRenderArea(IvWindow* window) : window_(window) {
    for (auto& c : map_) c.setValue(1, 1, 1);
}

IvRenderArea::~IvRenderArea() {
    if (scene_) scene_->unref();
    if (overlay_) overlay_->unref();
}

// The new root is referenced first, so setting the same root again cannot delete it. A null root
// empties the slot.
static void replace(SoNode*& slot, SoNode* root) {
    if (root) root->ref();
    if (slot) slot->unref();
    slot = root;
}

void IvRenderArea::setSceneGraph(SoNode* root) { replace(scene_, root); }

void IvRenderArea::setOverlaySceneGraph(SoNode* root) { replace(overlay_, root); }

void IvRenderArea::setOverlayColorMap(int startIndex, int num, const SbColor* colors) {
    for (int i = 0; i < num; ++i) {
        int k = startIndex + i;
        // Entries outside the map are skipped, so four colours starting at 254 set only 254 and
        // 255.
        if (k >= 0 && k < mapSize) map_[k] = colors[i];
    }
}

const SbColor& IvRenderArea::overlayColor(int index) const {
    // Static because a reference is returned and the caller keeps its address beyond this call.
    static const SbColor white(1, 1, 1);
    return index >= 0 && index < mapSize ? map_[index] : white;
}

void IvRenderArea::setSize(int width, int height) {
    if (window_) window_->resize(width, height);
}

bool IvRenderArea::render() {
    if (!window_ || !window_->makeCurrent()) return false;
    SbViewportRegion vp(window_->width(), window_->height());
    glViewport(0, 0, window_->width(), window_->height());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (scene_) {
        SoGLRenderAction ra(vp);
        // Cached GL objects are valid only in the context that made them, so the action must know
        // which one is current.
        ra.setCacheContext(window_->contextId());
        ra.apply(scene_);
    }
    if (overlay_) {
        // The overlay sits on top of whatever the scene drew.
        glClear(GL_DEPTH_BUFFER_BIT);
        SoGLRenderAction ra(vp);
        ra.setCacheContext(window_->contextId());
        // Overlay colour nodes read this pointer during apply. It is cleared afterwards so that a
        // later traversal elsewhere does not use this area's map.
        IvOverlayColorIndex::drawing = this;
        ra.apply(overlay_);
        IvOverlayColorIndex::drawing = nullptr;
    }
    glFinish();
    return true;
}

bool IvRenderArea::readPixels(std::vector<uint8_t>& rgb) const {
    if (!window_ || !window_->makeCurrent()) return false;
    int w = window_->width(), h = window_->height();
    std::vector<uint8_t> up(static_cast<size_t>(w) * h * 3);
    // Rows must follow each other without padding. A row 5 pixels wide has 15 bytes, which the
    // default alignment of 4 would stretch to 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    // GL rows run bottom-up.
    rgb.resize(up.size());
    for (int y = 0; y < h; ++y)
        std::copy_n(&up[static_cast<size_t>(h - 1 - y) * w * 3], w * 3,
                    &rgb[static_cast<size_t>(y) * w * 3]);
    return true;
}

void IvRenderArea::redraw() {
    if (render()) window_->swap();
}
