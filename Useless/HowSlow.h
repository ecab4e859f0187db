#pragma once
#include <sys/time.h>

// Frame-rate meter: call sample() once per frame; every `interval` frames it
// prints the achieved rate on standard error. The first line comes after
// interval + 1 calls, each line measuring exactly interval frame periods.
class HowSlow {
  public:
    explicit HowSlow(int interval);
    void sample();

    int interval;
    int count;
    struct timeval start;
    struct timeval end;
    double rate;
    double time_sec;
};
