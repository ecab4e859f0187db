#pragma once
// Pairs the records of the left and the right camera. ByNumber pairs
// records of the same frame number (record files of one demo run, two
// servers on unpaced demo views). ByTime pairs a record with the other
// side's record nearest in capture time when they are at most half a frame
// apart (two live cameras); the frame period is learnt from each side's own
// time stamps. FirstRecords decides on the first record of each side: the
// same frame number pairs by number when the records carry their source's
// time (files, unpaced sources: frame n is the n-th frame on both sides) or
// were captured within half a frame of each other; otherwise (two paced
// servers started at different moments) by capture time. Both
// sides must come in increasing order; a record that can no longer find a
// partner is dropped and counted. Each record may carry its source's own
// time (NaN for none), which comes out with its pair.
//
// The caller pushes records while wants() says a side needs one, and pops
// pairs. Nothing is allocated after construction.
#include <cmath>

#include "tessrak/service/tlTypes.h"

class FramePairer {
  public:
    enum Mode { ByNumber, ByTime, FirstRecords };
    enum { Left = 0, Right = 1 };

    // `period`: the frame period assumed until the streams show theirs.
    explicit FramePairer(Mode mode, double period = 1.0 / 30.0);

    // FirstRecords until both sides have a record, then the mode chosen.
    Mode getMode() const { return mode_; }
    // A side needs a record before the next pair can be decided.
    bool wants(int side) const { return count_[side] == 0; }
    void push(int side, const tlPerson& person, double sourceTime = NAN);
    // 1 with the next pair, else 0.
    int pop(tlPerson& left, tlPerson& right);
    // The same with each record's source time.
    int pop(tlPerson& left, tlPerson& right, double& leftTime, double& rightTime);

    long getPairs() const { return pairs_; }
    long getDropped(int side) const { return dropped_[side]; }
    // Records pushed per side, and the first and last frame numbers seen.
    long getPushed(int side) const { return pushed_[side]; }
    long getFirstFrame(int side) const { return firstFrame_[side]; }
    long getLastFrame(int side) const { return lastFrame_[side]; }
    double getPeriod() const;
    // Seconds left minus right of the last pair; the mean and the largest
    // size of that over all pairs.
    double getLastOffset() const { return lastOffset_; }
    double getMeanOffset() const { return pairs_ > 0 ? offsetSum_ / pairs_ : 0; }
    double getMaxOffset() const { return offsetMax_; }

    static double seconds(const tlPerson& p) { return p.timestampSec + 1e-6 * p.timestampUsec; }

  private:
    static constexpr int kQueue = 8;
    const tlPerson& front(int side) const { return queue_[side][head_[side]]; }
    void dropFront(int side);
    void learnPeriod(int side, const tlPerson& p);

    Mode mode_;
    tlPerson queue_[2][kQueue];
    double time_[2][kQueue];
    int head_[2] = {0, 0}, count_[2] = {0, 0};
    long pairs_ = 0;
    long dropped_[2] = {0, 0}, pushed_[2] = {0, 0};
    long firstFrame_[2] = {0, 0}, lastFrame_[2] = {0, 0};
    bool haveLast_[2] = {false, false};
    tlPerson last_[2];
    double period_[2];
    double lastOffset_ = 0;
    double offsetSum_ = 0, offsetMax_ = 0;
};
