/*
 * Matches two record streams through one small ring per side. push() stores a record and updates
 * that side's period estimate; pop() compares the two fronts, discards whichever is behind until
 * they match, and hands out the pair. The learnt periods set the tolerance for matching by time,
 * so pushing affects later pairing. Counters and offsets gathered on the way serve the getters.
 */
#include "tl3d/FramePairer.h"

#include <algorithm>
#include <cmath>

FramePairer::FramePairer(Mode mode, double period) : mode_(mode) {
    period_[Left] = period_[Right] = period;
}

// The smaller period gives the tighter tolerance when the two sides run at different rates.
double FramePairer::getPeriod() const { return std::min(period_[Left], period_[Right]); }

void FramePairer::learnPeriod(int side, const tlPerson& p) {
    if (haveLast_[side]) {
        const long frames = static_cast<long>(p.frameNumber) - last_[side].frameNumber;
        const double dt = seconds(p) - seconds(last_[side]);
        // Frames numbered apart by a gap still tell the period; a restarted
        // counter or a clock step does not.
        if (frames > 0 && frames < 100 && dt > 0) {
            // A tenth of the difference is taken in each time, so one late frame moves the
            // estimate little: from 33.3 ms, a 40 ms spacing leads to 34 ms.
            const double per = dt / frames;
            period_[side] += 0.1 * (per - period_[side]);
        }
    }
    last_[side] = p;
    haveLast_[side] = true;
}

void FramePairer::push(int side, const tlPerson& person, double sourceTime) {
    if (pushed_[side] == 0) firstFrame_[side] = person.frameNumber;
    lastFrame_[side] = person.frameNumber;
    ++pushed_[side];
    learnPeriod(side, person);
    // A full ring loses its oldest record, which counts as dropped, so the write below lands in a
    // free slot.
    if (count_[side] == kQueue) dropFront(side);
    queue_[side][(head_[side] + count_[side]) % kQueue] = person;
    time_[side][(head_[side] + count_[side]) % kQueue] = sourceTime;
    ++count_[side];
}

void FramePairer::dropFront(int side) {
    head_[side] = (head_[side] + 1) % kQueue;
    --count_[side];
    ++dropped_[side];
}

int FramePairer::pop(tlPerson& left, tlPerson& right) {
    double leftTime, rightTime;
    return pop(left, right, leftTime, rightTime);
}

int FramePairer::pop(tlPerson& left, tlPerson& right, double& leftTime, double& rightTime) {
    if (mode_ == FirstRecords && count_[Left] > 0 && count_[Right] > 0) {
        // Records of files and unpaced sources carry their own time and
        // number frames alike on both sides; paced ones start together
        // only when their first frames were captured together.
        const tlPerson& l = front(Left);
        const tlPerson& r = front(Right);
        const bool stamped =
            std::isfinite(time_[Left][head_[Left]]) || std::isfinite(time_[Right][head_[Right]]);
        const bool together = l.frameNumber == r.frameNumber &&
                              (stamped || std::fabs(seconds(l) - seconds(r)) <= 0.5 * getPeriod());
        // The mode is settled here once, before anything is popped, and later calls skip this
        // block.
        mode_ = together ? ByNumber : ByTime;
    }
    while (count_[Left] > 0 && count_[Right] > 0) {
        const tlPerson& l = front(Left);
        const tlPerson& r = front(Right);
        bool match;
        bool leftBehind;
        if (mode_ == ByNumber) {
            match = l.frameNumber == r.frameNumber;
            leftBehind = l.frameNumber < r.frameNumber;
        } else {
            const double d = seconds(l) - seconds(r);
            // At a period of 33.3 ms the tolerance is 16.7 ms. A left record 10 ms early matches;
            // one 20 ms early is dropped and the next left record is tried against the same right
            // one.
            match = std::fabs(d) <= 0.5 * getPeriod();
            leftBehind = d < 0;
        }
        if (match) {
            lastOffset_ = seconds(l) - seconds(r);
            offsetSum_ += std::fabs(lastOffset_);
            offsetMax_ = std::max(offsetMax_, std::fabs(lastOffset_));
            left = l;
            right = r;
            leftTime = time_[Left][head_[Left]];
            rightTime = time_[Right][head_[Right]];
            // The heads are advanced directly, not through dropFront(), because paired records
            // must not count as dropped.
            head_[Left] = (head_[Left] + 1) % kQueue;
            head_[Right] = (head_[Right] + 1) % kQueue;
            --count_[Left];
            --count_[Right];
            ++pairs_;
            return 1;
        }
        // The earlier record cannot meet anything later on the other side.
        dropFront(leftBehind ? Left : Right);
    }
    // One side has run out. The other side's front stays queued for the next call, and the output
    // arguments are untouched.
    return 0;
}
