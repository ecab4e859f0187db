#pragma once
// Reads the tracker's results log (tralvik -record): one JSON object per
// line with frameNumber, timestampSec, timestampUsec, personExists and the
// parts leftHand, rightHand, head, each {valid, u, v, suu, svv, suv}, and
// from files and unpaced sources sourceTime, the source's own time of the
// frame in seconds.
// Keys may come in any order and unknown keys are passed over; a part that
// is missing, or has a null or non-finite number, is read as invalid. A line
// that is not such an object (cut short, garbled, missing a frame number or
// time, a number beyond a float's range, NUL bytes or other binary data) is
// skipped with a message naming the file and line, and reading goes on.
// Records must come in frame order: one that goes back is passed over, said
// at the first and counted at the end.
#include <cstdio>
#include <string>

#include "tl3d/PersonStream.h"

class RecordReader : public PersonStream {
  public:
    explicit RecordReader(const std::string& path);
    ~RecordReader() override;

    // 0 when the file is open; 1 with `why` when it cannot be.
    int open(std::string& why);

    Status next(tlPerson& person, std::string& why) override;
    bool live() const override { return false; }

    double getSourceTime() const override { return sourceTime_; }

    long getLineNumber() const { return lineNumber_; }
    long getSkipped() const { return skipped_; }
    long getOutOfOrder() const { return outOfOrder_; }

    // One line of the log into `person`, and its sourceTime (NaN when the
    // line has none) when asked; 0 on success, 1 with `why`. Allocates
    // nothing.
    static int parseLine(const char* line, tlPerson& person, std::string& why,
                         double* sourceTime = nullptr);

  private:
    int readLine();

    std::FILE* file_ = nullptr;
    long lineNumber_ = 0;
    long skipped_ = 0;
    long outOfOrder_ = 0;
    bool haveLast_ = false;
    long lastFrame_ = 0;
    double sourceTime_ = NAN;
    long nul_ = 0, junk_ = 0;
    int junkByte_ = 0;
    char line_[4096];
};
