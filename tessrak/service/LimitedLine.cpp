/*
 * The first line is printed at once; later ones inside the interval only raise a count and replace
 * the kept text, which flush() prints with that count. Each instance links itself into one
 * process-wide list, so flushAll() can serve them all and report the shortest wait left. listLock
 * is taken before an instance's lock_; taking them the other way round could deadlock.
 */
#include "tessrak/service/LimitedLine.h"

#include <cstdio>

namespace {

std::mutex listLock;
LimitedLine* first = nullptr;

}  // namespace

LimitedLine::LimitedLine(Clock::duration every) : every_(every) {
    std::lock_guard<std::mutex> hold(listLock);
    next_ = first;
    first = this;
}

LimitedLine::~LimitedLine() {
    std::lock_guard<std::mutex> hold(listLock);
    for (LimitedLine** p = &first; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
}

void LimitedLine::put(long repeats) {
    if (repeats > 1)
        std::fprintf(stderr, "%s (%ld times since the line before)\n", latest_, repeats);
    else
        std::fprintf(stderr, "%s\n", latest_);
    std::fflush(stderr);
}

void LimitedLine::write(const char* text, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    std::snprintf(latest_, sizeof latest_, "%s", text);
    // Until something is printed last_ is just the clock's epoch, so written_ keeps it from
    // holding back the first line.
    if (written_ && now - last_ < every_) {
        ++repeats_;
        return;
    }
    put(1);
    written_ = true;
    last_ = now;
    repeats_ = 0;
}

int LimitedLine::flush(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    if (repeats_ == 0) return -1;
    if (now - last_ < every_) {
        // Rounded up: 0.4 ms left gives 1, not a 0 that would wake the caller too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(every_ - (now - last_));
        return static_cast<int>(left.count());
    }
    put(repeats_);
    last_ = now;
    repeats_ = 0;
    return -1;
}

int LimitedLine::flushAll(Clock::time_point now) {
    std::lock_guard<std::mutex> hold(listLock);
    int soonest = -1;
    for (LimitedLine* l = first; l; l = l->next_) {
        const int due = l->flush(now);
        if (due >= 0 && (soonest < 0 || due < soonest)) soonest = due;
    }
    return soonest;
}
