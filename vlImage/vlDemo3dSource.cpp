/*
 * Serves one camera's view of the stereo demo scene as a frame source. The source name is parsed
 * into camera, size and rate; starting builds the scene, which fill and redo then draw from, so a
 * start must come first. last_ holds the scene frame drawn most recently and links the two.
 */
#include "vlImage/vlDemo3dSource.h"

#include <chrono>
#include <thread>

#include "vlImage/vlDemoSource.h"

// Tests the prefix only, so "demo3dx" passes here and is turned down by parse.
bool vlDemo3dSource::isName(const std::string& name) { return name.compare(0, 6, "demo3d") == 0; }

int vlDemo3dSource::parse(const std::string& name, int& camera, int& w, int& h, double& fps,
                          std::string& why) {
    const std::string usage = "'" + name +
                              "': the stereo demo is \"demo3d:left\" or \"demo3d:right\", "
                              "optionally followed by \":WxH\" and/or \"@FPS\" as for \"demo\"";
    std::string rest;
    if (name.compare(0, 11, "demo3d:left") == 0) {
        camera = vlDemo3dScene::Left;
        rest = name.substr(11);
    } else if (name.compare(0, 12, "demo3d:right") == 0) {
        camera = vlDemo3dScene::Right;
        rest = name.substr(12);
    } else {
        why = usage;
        return 1;
    }
    // The size and rate read exactly as the flat demo's.
    std::string flatWhy;
    // "demo3d:left:640x480@25" is passed on as "demo:640x480@25"; a nonzero result means failure,
    // and flatWhy gives way to the stereo usage text.
    if (vlDemoSource::parse("demo" + rest, w, h, fps, flatWhy)) {
        why = usage;
        return 1;
    }
    return 0;
}

vlDemo3dSource::vlDemo3dSource(const std::string& name, int camera, int w, int h, double fps)
    : vlFrameSource(name), camera_(camera), fps_(fps) {
    setSourceSize(w, h);
}

int vlDemo3dSource::onZoom(std::string&) {
    // Before the first start there is no scene to replace; onStart builds it at the current zoom.
    if (scene_ && scene_->getZoom() != getZoom())
        scene_ = std::make_unique<vlDemo3dScene>(camera_, getSourceWidth(), getSourceHeight(),
                                                 getZoom());
    return 0;
}

int vlDemo3dSource::onStart(int, std::string&) {
    if (!scene_ || scene_->getZoom() != getZoom())
        scene_ = std::make_unique<vlDemo3dScene>(camera_, getSourceWidth(), getSourceHeight(),
                                                 getZoom());
    return 0;
}

vlFrameSource::Fill vlDemo3dSource::fill(unsigned char* uyvy, std::string&) {
    if (fps_ <= 0) {
        last_ = nextFrameNumber();
        stampFrame(last_ / vlDemo3dScene::framesPerSecond);
    } else {
        // The newest frame due on the wall clock, or a wait for the next
        // one when that has been handed out already; a slow caller skips
        // the frames it missed, as with a camera.
        using Clock = std::chrono::system_clock;
        const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        // Frames count from the clock's epoch, so left and right sources at equal rates draw the
        // same moment. At 25 fps, 1000.5 s gives frame 25012, or 25013 after a wait until 1000.52
        // s if 25012 was already delivered.
        long due = static_cast<long>(now * fps_);
        if (first_ >= 0 && due <= last_) due = last_ + 1;
        std::this_thread::sleep_until(Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(due / fps_))));
        if (first_ < 0) first_ = due;
        last_ = due;
        // Numbers start at 0, while render keeps the epoch-based count.
        numberFrame(last_ - first_);
    }
    scene_->render(last_, uyvy);
    return Filled;
}

vlFrameSource::Fill vlDemo3dSource::redo(unsigned char* uyvy, std::string&) {
    // Draws last_ again without advancing it or waiting.
    scene_->render(last_, uyvy);
    return Filled;
}
