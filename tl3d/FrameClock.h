#pragma once
// The time tl3d smooths a frame pair on. A record that carries its source's
// own time (a video file's presentation time, the unpaced demo's frame
// number over its rate) is smoothed on that. Otherwise on its capture time,
// unless the capture times cannot be those of the frames: records written
// as fast as the tracker ran (a file or an unpaced source) lie a fraction of
// a millisecond apart. Once two frames come closer than a tenth of the
// nominal period, the clock says so once and runs on frame numbers over the
// nominal rate from there, continuing from where the capture times were.
#include <string>

#include "tessrak/service/tlTypes.h"

class FrameClock {
  public:
    static constexpr double defaultRate = 30.0;

    // `rate`: frames per second of the cameras. `checkSpacing`: false for
    // live servers, whose capture times are real ones.
    explicit FrameClock(double rate = defaultRate, bool checkSpacing = true);

    // Seconds for the record `left` with its source time (NaN for none).
    // `note` gets a message the first time the clock turns to frame
    // numbers, and is left alone otherwise.
    double seconds(const tlPerson& left, double sourceTime, std::string& note);

    bool onFrameNumbers() const { return numbered_; }

  private:
    double rate_;
    bool checkSpacing_;
    bool have_ = false, numbered_ = false;
    long lastFrame_ = 0;
    double lastCapture_ = 0;
    // Frame number and time where the frame-number clock starts.
    long baseFrame_ = 0;
    double baseTime_ = 0;
};
