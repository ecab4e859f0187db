/*
 * Turns each record into the time in seconds that smoothing runs on, picking among source time,
 * capture time and frame number. The choice depends on the record before, so records must be
 * passed in stream order. Once the switch to frame numbers is made it is not undone.
 */
#include "tl3d/FrameClock.h"

#include <cmath>
#include <cstdio>

#include "tl3d/FramePairer.h"

FrameClock::FrameClock(double rate, bool checkSpacing) : rate_(rate), checkSpacing_(checkSpacing) {}

double FrameClock::seconds(const tlPerson& left, double sourceTime, std::string& note) {
    if (std::isfinite(sourceTime)) return sourceTime;
    const double capture = FramePairer::seconds(left);
    if (!numbered_ && checkSpacing_ && have_) {
        const long frames = static_cast<long>(left.frameNumber) - lastFrame_;
        const double dt = capture - lastCapture_;
        // The limit grows with the frame gap: at 30 frames/s it is 3.3 ms for neighbours and 6.7
        // ms for frames two apart.
        if (frames > 0 && dt < 0.1 * frames / rate_) {
            numbered_ = true;
            baseFrame_ = lastFrame_;
            baseTime_ = lastCapture_;
            char text[320];
            std::snprintf(text, sizeof text,
                          "frames %ld and %d were captured %.3g ms apart, less than a tenth of "
                          "a frame at %g frames/s: these records were not paced, so their "
                          "capture times are processing times; smoothing on frame number / %g "
                          "instead (--rate sets the cameras' rate)",
                          lastFrame_, left.frameNumber, 1e3 * dt, rate_, rate_);
            note = text;
        }
    }
    have_ = true;
    lastFrame_ = left.frameNumber;
    lastCapture_ = capture;
    if (!numbered_) return capture;
    // With base frame 10 at 5.0 s and 30 frames/s, frame 11 gets 5.033 s.
    return baseTime_ + static_cast<double>(left.frameNumber - baseFrame_) / rate_;
}
