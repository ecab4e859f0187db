/*
 * Turns a demo name into a size, rate and scene kind, then renders numbered frames of that scene
 * into the buffers its base class passes in. The values parse yields are those the constructor
 * takes. onStart builds the scene and has to precede fill and redo, which use scene_ without a
 * check; last_ carries the frame number from fill to a later redo.
 */
#include "vlImage/vlDemoSource.h"

#include <cstdio>
#include <thread>

namespace {
// Large enough for any camera; small enough that a typo fails clearly.
constexpr int kMaxSide = 8192;
}  // namespace

int vlDemoSource::parse(const std::string& name, int& w, int& h, double& fps, std::string& why,
                        vlDemoScene::Kind* kind) {
    w = vlDemoScene::defaultSourceWidth;
    h = vlDemoScene::defaultSourceHeight;
    fps = 0;
    const std::string usage = "'" + name +
                              "': the demo scene is \"demo\" or \"demo:room\", either followed "
                              "by \":WxH\", \"@FPS\" or both, with 2 <= W, 1 <= H, both at most " +
                              std::to_string(kMaxSide) + ", and 0 < FPS <= 1000";
    std::string rest = name.substr(4);
    vlDemoScene::Kind k = vlDemoScene::Plain;
    // The word must end after ":room": ":roomy" stays in rest and is then refused by the size
    // scan.
    if (rest.compare(0, 5, ":room") == 0 &&
        (rest.size() == 5 || rest[5] == ':' || rest[5] == '@')) {
        k = vlDemoScene::Room;
        rest.erase(0, 5);
    }
    if (kind) *kind = k;
    // The rate is cut off first so that only the size is left: ":640x480@30" gives fps 30 and rest
    // ":640x480".
    const size_t at = rest.find('@');
    if (at != std::string::npos) {
        char tail = 0;
        // A trailing character makes the scan return 2, so "30x" is refused; !(fps > 0) also
        // refuses NaN.
        if (std::sscanf(rest.c_str() + at + 1, "%lf%c", &fps, &tail) != 1 || !(fps > 0) ||
            fps > 1000) {
            why = usage;
            return 1;
        }
        rest.resize(at);
    }
    if (rest.empty()) return 0;
    int pw = 0, ph = 0;
    char tail = 0;
    if (std::sscanf(rest.c_str(), ":%dx%d%c", &pw, &ph, &tail) != 2 || pw < 2 || ph < 1 ||
        pw > kMaxSide || ph > kMaxSide) {
        why = usage;
        return 1;
    }
    w = pw;
    h = ph;
    return 0;
}

vlDemoSource::vlDemoSource(const std::string& name, int w, int h, double fps,
                           vlDemoScene::Kind kind)
    : vlFrameSource(name), kind_(kind), fps_(fps) {
    setSourceSize(w, h);
}

// getZoom() already gives the new zoom here. Before the start there is no scene to replace.
int vlDemoSource::onZoom(std::string&) {
    // The scene's background is built for one output size: build it anew.
    if (scene_ && scene_->getZoom() != getZoom())
        scene_ =
            std::make_unique<vlDemoScene>(getSourceWidth(), getSourceHeight(), getZoom(), kind_);
    return 0;
}

int vlDemoSource::onStart(int, std::string&) {
    if (!scene_ || scene_->getZoom() != getZoom())
        scene_ =
            std::make_unique<vlDemoScene>(getSourceWidth(), getSourceHeight(), getZoom(), kind_);
    return 0;
}

vlFrameSource::Fill vlDemoSource::fill(unsigned char* uyvy, std::string&) {
    last_ = nextFrameNumber();
    if (fps_ > 0) {
        // Frame n is shown from start + n / fps on: wait for the next one,
        // or take the newest when the caller has fallen behind.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (last_ == 0) start_ = now;
        // At 10 frames per second and 0.57 s in, due is 5: a caller whose next number is 3 gets 5
        // at once, since 0.5 s is past, while one at 6 sleeps until 0.6 s.
        const long due =
            static_cast<long>(std::chrono::duration<double>(now - start_).count() * fps_);
        if (due > last_) last_ = due;
        std::this_thread::sleep_until(start_ + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(last_ / fps_)));
        // The base counts on from this number, so skipped frames do not turn up later.
        numberFrame(last_);
    } else {
        stampFrame(last_ / vlDemoScene::framesPerSecond);
    }
    scene_->render(last_, uyvy);
    return Filled;
}

vlFrameSource::Fill vlDemoSource::redo(unsigned char* uyvy, std::string&) {
    scene_->render(last_, uyvy);
    return Filled;
}
