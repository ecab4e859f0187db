#pragma once
// The per-frame results log: one JSON object per line, the published record
// as clients receive it (picture coordinates). Lines are formatted into a
// fixed buffer and written straight to the file, so a log being followed
// while the server runs is always whole lines, and writing allocates
// nothing. A line the file cannot take whole (a full disk) is cut off again:
// the file ends with the last complete line, and no further line is written.
#include <sys/types.h>

#include <cmath>
#include <cstddef>

#include "tessrak/service/tlPersonJson.h"
#include "tessrak/service/tlTypes.h"

class RecordWriter {
  public:
    // Longest line format() can produce, terminator included.
    // The record's own line and the source's time after it.
    static constexpr std::size_t lineCapacity = tlPersonJson::lineCapacity + 96;

    RecordWriter() = default;
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates (or truncates) the file; "-" is standard output. 0 on success;
    // 1 with a message naming the file and the reason on standard error.
    int open(const char* path);
    bool isOpen() const { return fd >= 0; }
    // Appends one line, whole or not at all. 0 on success; 1 when the file
    // cannot take it: the message names the file and the reason (once), the
    // file is cut back to its last complete line, and later lines are
    // dropped.
    // With confidence given, each part's confidence is written beside its
    // validity; a finite sourceTime (the source's own time of the frame,
    // seconds: a file's presentation time, the unpaced demo's frame number
    // over its rate) is added as "sourceTime", the capture time unchanged.
    int write(const tlPerson& person, const tlConfidence* confidence = nullptr,
              double sourceTime = NAN);
    // The frame size each later line carries, so a reader can scale picture
    // coordinates back to pixels without being told the size.
    void setFrameSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // Closes. 0 on success, 1 when a line could not be written or the file
    // not closed.
    int close();

    // The line for one record, newline included, into buf (capacity n);
    // returns its length. Non-finite numbers are written as null. A positive
    // width and height are added as the last keys, "width" and "height".
    static std::size_t format(char* buf, std::size_t n, const tlPerson& person,
                              const tlConfidence* confidence = nullptr, int width = 0,
                              int height = 0, double sourceTime = NAN);

  private:
    int fd = -1;
    int failed = 0;
    // Length of the file up to its last complete line.
    off_t good = 0;
    int width_ = 0;
    int height_ = 0;
    char path_[512] = {};
    char line[lineCapacity];
};
