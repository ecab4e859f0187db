#pragma once
// One line on a terminal telling how far a run through a video file has
// come: frames done of the total, frames per second and the time left,
// redrawn in place a few times a second and cleared at the end. Silent
// unless it writes to a terminal and the total is known. Formats into a
// buffer of its own, so updating allocates nothing.
#include <chrono>
#include <cstddef>

// Writes all of text to fd, going on after a signal. The lines on a terminal
// are a courtesy: a terminal that cannot take them is left alone.
void writeToTerminal(int fd, const char* text, std::size_t length);

class ProgressLine {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{250};

    ProgressLine() = default;
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Shows progress on descriptor `fd` from now on when it is a terminal
    // and `total` (frames to go through) is positive. Returns whether it does.
    bool begin(long total, int fd);
    bool active() const { return fd_ >= 0; }
    // After each frame, with the number of frames done: draws at the first
    // call and then at most once per interval.
    void update(long done);
    // Clears the line and stops drawing.
    void finish();

    // The line's text (no control characters) for `done` of `total` frames
    // after `seconds`, into buf (capacity n); returns its length.
    static std::size_t format(char* buf, std::size_t n, long done, long total, double seconds);

  private:
    void put(const char* text, std::size_t length);

    int fd_ = -1;
    long total_ = 0;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point next_;
    char line_[160];
};
