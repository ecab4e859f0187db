/*
 * Turns each frame's result into five coloured text runs for the window's status strip, and builds
 * the window title. The frame rate is smoothed over calls, so show() must see the frame numbers as
 * they advance.
 */
#include "tessrak/app/WindowStrip.h"

#include <cstdio>

#include "tessrak/tracker/BlobMan.h"
#include "vlImage/vliRGBPixel.h"

namespace {

// Weight of the newest frame in the shown rate: steady to read, yet a
// change shows within a second or two.
constexpr double kRateWeight = 0.1;

// Only the colour channels of these two are used: run() pairs them with the text it is given.
const glDisplay::StripText kWhite = {"", 230, 230, 230};
const glDisplay::StripText kGrey = {"", 110, 110, 110};

glDisplay::StripText run(const char* text, const glDisplay::StripText& colour) {
    return {text, colour.r, colour.g, colour.b};
}

}  // namespace

std::size_t WindowStrip::title(char* buf, std::size_t n, const char* source, bool serving,
                               int instance) {
    if (n == 0) return 0;
    const int w = serving ? std::snprintf(buf, n, "tralvik: %s, instance %d", source, instance)
                          : std::snprintf(buf, n, "tralvik: %s", source);
    if (w < 0) return 0;
    // snprintf returns the length the full text needs, so a cut title counts as n - 1: a
    // 20-character title in a buffer of 8 gives 7.
    return static_cast<std::size_t>(w) < n ? static_cast<std::size_t>(w) : n - 1;
}

void WindowStrip::show(glDisplay& display, long frame, const tlPerson& person, const char* mode) {
    const Clock::time_point now = Clock::now();
    if (lastFrame_ >= 0 && frame > lastFrame_) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        if (seconds > 0) {
            const double rate = (frame - lastFrame_) / seconds;
            // The first measured rate is taken whole, or the display would creep up from 0. After
            // that 30 shown and 20 measured gives 30 + 0.1 * (20 - 30) = 29.
            rate_ = rate_ > 0 ? rate_ + kRateWeight * (rate - rate_) : rate;
        }
    }
    // Showing the same frame again keeps the old time, so the next new frame is measured over the
    // whole gap.
    if (frame != lastFrame_) {
        last_ = now;
        lastFrame_ = frame;
    }
    std::snprintf(numbers_, sizeof numbers_, "frame %ld  %.1f/s  ", frame, rate_);
    std::snprintf(mode_, sizeof mode_, " %s", mode);
    // The parts in their drawing colours (head, left hand, right hand).
    const vliRGBPixel* colours = BlobMan::partColors;
    auto part = [&](const char* name, int valid, const vliRGBPixel& c) {
        return valid ? glDisplay::StripText{name, c.getRed(), c.getGreen(), c.getBlue()}
                     : run(name, kGrey);
    };
    const glDisplay::StripText runs[] = {
        run(numbers_, kWhite),
        part("head ", person.head.valid, colours[0]),
        part("left ", person.leftHand.valid, colours[1]),
        part("right", person.rightHand.valid, colours[2]),
        run(mode_, kWhite),
    };
    display.setStrip(runs, static_cast<int>(sizeof runs / sizeof runs[0]));
}
