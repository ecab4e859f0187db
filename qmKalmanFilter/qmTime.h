#pragma once
#include <sys/time.h>

// A time stamp. The filters compute with `seconds` only; `tv` and `tz` keep
// the clock reading it came from (zero when built from a number of seconds).
class qmTime {
  public:
    // Reads the clock.
    qmTime();
    // A stamp at s seconds, with zero `tv` and `tz`.
    explicit qmTime(double s);

    // Re-reads the clock.
    qmTime& setNow();
    // Rewrites `tv` from `seconds`: whole seconds truncated toward zero,
    // microseconds the truncated remainder.
    qmTime& setTimevalFromSeconds();

    struct timeval tv;
    struct timezone tz;
    double seconds;
};
