#pragma once
// Pairs the records of the left and the right camera. ByNumber pairs
// records of the same frame number (record files of one demo run, two
// servers on unpaced demo views). ByTime pairs a record with the other
// side's record nearest in capture time when they are at most half a frame
// apart (two live cameras); the frame period is learnt from each side's own
// time stamps. Both sides must come in increasing order; a record that can
// no longer find a partner is dropped and counted.
//
// The caller pushes records while wants() says a side needs one, and pops
// pairs. Nothing is allocated after construction.
#include <vector>

#include "tessrak/service/tlTypes.h"

class FramePairer {
  public:
    enum Mode { ByNumber, ByTime };
    enum { Left = 0, Right = 1 };

    // `period`: the frame period assumed until the streams show theirs.
    explicit FramePairer(Mode mode, double period = 1.0 / 30.0);

    Mode getMode() const { return mode_; }
    // A side needs a record before the next pair can be decided.
    bool wants(int side) const { return count_[side] == 0; }
    void push(int side, const tlPerson& person);
    // 1 with the next pair, else 0.
    int pop(tlPerson& left, tlPerson& right);

    long getPairs() const { return pairs_; }
    long getDropped(int side) const { return dropped_[side]; }
    // Records pushed per side, and the first and last frame numbers seen.
    long getPushed(int side) const { return pushed_[side]; }
    long getFirstFrame(int side) const { return firstFrame_[side]; }
    long getLastFrame(int side) const { return lastFrame_[side]; }
    double getPeriod() const;
    // Seconds left minus right of the last pair.
    double getLastOffset() const { return lastOffset_; }

    static double seconds(const tlPerson& p) { return p.timestampSec + 1e-6 * p.timestampUsec; }

  private:
    static constexpr int kQueue = 8;
    const tlPerson& front(int side) const { return queue_[side][head_[side]]; }
    void dropFront(int side);
    void learnPeriod(int side, const tlPerson& p);

    Mode mode_;
    tlPerson queue_[2][kQueue];
    int head_[2] = {0, 0}, count_[2] = {0, 0};
    long pairs_ = 0;
    long dropped_[2] = {0, 0}, pushed_[2] = {0, 0};
    long firstFrame_[2] = {0, 0}, lastFrame_[2] = {0, 0};
    bool haveLast_[2] = {false, false};
    tlPerson last_[2];
    double period_[2];
    double lastOffset_ = 0;
};
