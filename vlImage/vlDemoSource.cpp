#include "vlImage/vlDemoSource.h"

#include <cstdio>

namespace {
// Large enough for any camera; small enough that a typo fails clearly.
constexpr int kMaxSide = 8192;
}  // namespace

int vlDemoSource::parseSize(const std::string& name, int& w, int& h, std::string& why) {
    w = vlDemoScene::defaultSourceWidth;
    h = vlDemoScene::defaultSourceHeight;
    if (name == "demo") return 0;
    int pw = 0, ph = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "demo:%dx%d%c", &pw, &ph, &tail) != 2 || pw < 2 || ph < 1 ||
        pw > kMaxSide || ph > kMaxSide) {
        why = "'" + name +
              "': the demo scene is \"demo\" or \"demo:WxH\" with 2 <= W, 1 <= H, both at most " +
              std::to_string(kMaxSide);
        return 1;
    }
    w = pw;
    h = ph;
    return 0;
}

vlDemoSource::vlDemoSource(const std::string& name, int w, int h) : vlFrameSource(name) {
    setSourceSize(w, h);
}

int vlDemoSource::onZoom(std::string&) {
    // The scene's background is built for one output size: build it anew.
    if (scene_ && scene_->getZoom() != getZoom())
        scene_ = std::make_unique<vlDemoScene>(getSourceWidth(), getSourceHeight(), getZoom());
    return 0;
}

int vlDemoSource::onStart(int, std::string&) {
    if (!scene_ || scene_->getZoom() != getZoom())
        scene_ = std::make_unique<vlDemoScene>(getSourceWidth(), getSourceHeight(), getZoom());
    return 0;
}

vlFrameSource::Fill vlDemoSource::fill(unsigned char* uyvy, std::string&) {
    last_ = nextFrameNumber();
    scene_->render(last_, uyvy);
    return Filled;
}

vlFrameSource::Fill vlDemoSource::redo(unsigned char* uyvy, std::string&) {
    scene_->render(last_, uyvy);
    return Filled;
}
