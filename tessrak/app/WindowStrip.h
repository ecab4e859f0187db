#pragma once
// What the window says besides the picture: its title (the program and
// what it shows) and the status strip under the frame (frame number, frame
// rate, the parts in the colours they are drawn in, grey while not valid,
// and what the tracker is doing). Formats into buffers of its own, so
// showing it allocates nothing.
#include <chrono>
#include <cstddef>

#include "glDisplay/glDisplay.h"
#include "tessrak/service/tlTypes.h"

class WindowStrip {
  public:
    // "tralvik: SOURCE", and the service's instance when serving.
    static std::size_t title(char* buf, std::size_t n, const char* source, bool serving,
                             int instance);
    // Once per frame shown: the strip for frame `frame` with its record and
    // the tracker's `mode` in words, handed to the window.
    void show(glDisplay& display, long frame, const tlPerson& person, const char* mode);

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_;
    long lastFrame_ = -1;
    double rate_ = 0;
    char numbers_[64];
    char mode_[48];
};
