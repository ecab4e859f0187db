#pragma once
// A line the service writes on standard error at most once a second. A
// client can make the service repeat a complaint as fast as it sends: the
// repeats within the second are counted, and the latest of them goes out
// with the count once the second is up.
#include <chrono>
#include <mutex>

class LimitedLine {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LimitedLine(Clock::duration every = std::chrono::seconds(1));
    ~LimitedLine();
    LimitedLine(const LimitedLine&) = delete;
    LimitedLine& operator=(const LimitedLine&) = delete;

    // `text` is one line without its newline; longer than 255 characters it
    // is cut.
    void write(const char* text, Clock::time_point now = Clock::now());
    // Writes a repeat kept back once its second is up. Returns the ms until
    // the next one is due; -1 when none is kept back.
    int flush(Clock::time_point now = Clock::now());

    // flush() on every line of the process; the ms until the next is due, -1
    // when none.
    static int flushAll(Clock::time_point now = Clock::now());

  private:
    void put(long repeats);

    const Clock::duration every_;
    std::mutex lock_;
    char latest_[256] = {};
    long repeats_ = 0;
    bool written_ = false;
    Clock::time_point last_;
    LimitedLine* next_ = nullptr;
};
