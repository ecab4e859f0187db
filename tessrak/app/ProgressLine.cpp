/*
 * Redraws a single progress line on a terminal. begin() arms it only for a positive total and a
 * real terminal; otherwise fd_ stays -1 and update() and finish() do nothing. update() draws at
 * most once per interval, and finish() wipes the line if one was drawn.
 */
#include "tessrak/app/ProgressLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Back to the line's start; erase from the cursor to the end of the line.
const char kReturn[] = "\r";
// Wipes what a longer earlier line left to the right of the new one.
const char kEraseToEnd[] = "\033[K";
const char kClear[] = "\r\033[K";

}  // namespace

bool ProgressLine::begin(long total, int fd) {
    // An earlier line is wiped while fd_ still names its terminal.
    finish();
    if (total <= 0 || fd < 0 || !::isatty(fd)) return false;
    fd_ = fd;
    total_ = total;
    start_ = Clock::now();
    // Lets the first update() draw at once.
    next_ = start_;
    return true;
}

void ProgressLine::update(long done) {
    if (fd_ < 0) return;
    const Clock::time_point now = Clock::now();
    if (now < next_) return;
    next_ = now + interval;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::size_t n = std::strlen(kReturn);
    std::memcpy(line_, kReturn, n);
    n += format(line_ + n, sizeof line_ - n, done, total_, seconds);
    const std::size_t erase = std::strlen(kEraseToEnd);
    if (n + erase < sizeof line_) {
        std::memcpy(line_ + n, kEraseToEnd, erase);
        n += erase;
    }
    put(line_, n);
    drawn_ = true;
}

void ProgressLine::finish() {
    if (fd_ >= 0 && drawn_) {
        put(kClear, sizeof kClear - 1);
    }
    fd_ = -1;
    drawn_ = false;
}

std::size_t ProgressLine::format(char* buf, std::size_t n, long done, long total, double seconds) {
    if (n == 0) return 0;
    // A total guessed from the file's duration may be passed.
    if (done > total) total = done;
    // Over less than a tenth of a second a rate says nothing yet.
    const double rate = seconds >= 0.1 ? done / seconds : 0;
    int written;
    if (rate > 0) {
        // 300 of 1000 frames in 10 s give 30 frames/s and 700 / 30 = 23.3 s, shown as 0:00:23.
        const long left = static_cast<long>((total - done) / rate + 0.5);
        written = std::snprintf(
            buf, n, "frame %ld of %ld (%ld%%), %.1f frames/s, %ld:%02ld:%02ld left", done, total,
            done * 100 / total, rate, left / 3600, left / 60 % 60, left % 60);
    } else {
        written = std::snprintf(buf, n, "frame %ld of %ld (%ld%%)", done, total,
                                total > 0 ? done * 100 / total : 0);
    }
    if (written < 0) return 0;
    // snprintf() returns the length it wanted; a text cut short holds n - 1 characters.
    return static_cast<std::size_t>(written) < n ? static_cast<std::size_t>(written) : n - 1;
}

void writeToTerminal(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        // write() may take only part of the text, so the loop goes on with the rest. An
        // interrupted call is tried again; any other failure, or no progress, ends the attempt
        // without a message.
        const ssize_t w = ::write(fd, text, length);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        length -= static_cast<std::size_t>(w);
    }
}

void ProgressLine::put(const char* text, std::size_t length) { writeToTerminal(fd_, text, length); }
