/*
 * Converts between the clock's timeval and a time in double seconds.
 */
#include "qmKalmanFilter/qmTime.h"

qmTime::qmTime() { setNow(); }

qmTime::qmTime(double s) : tv{0, 0}, tz{0, 0}, seconds(s) {}

qmTime& qmTime::setNow() {
    gettimeofday(&tv, nullptr);
    tz.tz_minuteswest = 0;
    tz.tz_dsttime = 0;
    seconds = tv.tv_sec + tv.tv_usec / 1000000.0;
    return *this;
}

qmTime& qmTime::setTimevalFromSeconds() {
    // For example, 2.75 gives 2 and 750000, and -1.5 gives -1 and -500000.
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1000000.0);
    return *this;
}
