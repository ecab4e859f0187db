#include "tl3d/FramePairer.h"

#include <algorithm>
#include <cmath>

FramePairer::FramePairer(Mode mode, double period) : mode_(mode) {
    period_[Left] = period_[Right] = period;
}

double FramePairer::getPeriod() const { return std::min(period_[Left], period_[Right]); }

void FramePairer::learnPeriod(int side, const tlPerson& p) {
    if (haveLast_[side]) {
        const long frames = static_cast<long>(p.frameNumber) - last_[side].frameNumber;
        const double dt = seconds(p) - seconds(last_[side]);
        // Frames numbered apart by a gap still tell the period; a restarted
        // counter or a clock step does not.
        if (frames > 0 && frames < 100 && dt > 0) {
            const double per = dt / frames;
            period_[side] += 0.1 * (per - period_[side]);
        }
    }
    last_[side] = p;
    haveLast_[side] = true;
}

void FramePairer::push(int side, const tlPerson& person) {
    if (pushed_[side] == 0) firstFrame_[side] = person.frameNumber;
    lastFrame_[side] = person.frameNumber;
    ++pushed_[side];
    learnPeriod(side, person);
    if (count_[side] == kQueue) dropFront(side);
    queue_[side][(head_[side] + count_[side]) % kQueue] = person;
    ++count_[side];
}

void FramePairer::dropFront(int side) {
    head_[side] = (head_[side] + 1) % kQueue;
    --count_[side];
    ++dropped_[side];
}

int FramePairer::pop(tlPerson& left, tlPerson& right) {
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
            match = std::fabs(d) <= 0.5 * getPeriod();
            leftBehind = d < 0;
        }
        if (match) {
            lastOffset_ = seconds(l) - seconds(r);
            left = l;
            right = r;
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
    return 0;
}
