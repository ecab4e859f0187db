#pragma once
// The per-frame results log: one JSON object per line, the published record
// as clients receive it (picture coordinates). Lines are formatted into a
// fixed buffer and flushed as they are written, so a log being followed
// while the server runs is always whole lines, and writing allocates
// nothing.
#include <cstddef>
#include <cstdio>

#include "tessrak/service/tlPersonJson.h"
#include "tessrak/service/tlTypes.h"

class RecordWriter {
  public:
    // Longest line format() can produce, terminator included.
    static constexpr std::size_t lineCapacity = tlPersonJson::lineCapacity;

    RecordWriter() = default;
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates (or truncates) the file. 0 on success; 1 with a message naming
    // the file and the reason on standard error.
    int open(const char* path);
    bool isOpen() const { return file != nullptr; }
    // Appends one line. 0 on success; 1 (reported once) when the file
    // cannot be written.
    int write(const tlPerson& person);
    // Flushes and closes. 0 on success, 1 when data could not be written.
    int close();

    // The line for one record, newline included, into buf (capacity n);
    // returns its length. Non-finite numbers are written as null.
    static std::size_t format(char* buf, std::size_t n, const tlPerson& person);

  private:
    std::FILE* file = nullptr;
    int failed = 0;
    char path_[512] = {};
    char line[lineCapacity];
};
