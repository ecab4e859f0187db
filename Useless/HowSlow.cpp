/*
 * Derives the rate from two clock readings; the reading that ends one interval also starts the
 * next, so no time is lost between lines.
 */
#include "Useless/HowSlow.h"

#include <cstdio>

HowSlow::HowSlow(int interval) : interval(interval), count(0) {}

void HowSlow::sample() {
    if (count == 0) {
        gettimeofday(&start, nullptr);
        count = 1;
        return;
    }
    // With interval 3, calls 2 to 4 give c = 1, 2, 3, so call 4 reports.
    int c = count++;
    if (c != interval) return;
    gettimeofday(&end, nullptr);
    time_sec = (end.tv_usec - start.tv_usec) / 1000000.0 + (end.tv_sec - start.tv_sec);
    rate = interval / time_sec;
    // The middle count is the interval's length in 30 Hz video frames.
    fprintf(stderr, "[%2.2f Hz, (%d frames, %d total, %.6f sec)]\n", rate, interval,
            static_cast<int>(time_sec * 30), time_sec);
    start = end;
    count = 1;
}
