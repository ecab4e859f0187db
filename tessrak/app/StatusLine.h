#pragma once
// What the server says on a terminal: one line when it starts (what it
// reads, at which size, with which model, and where its service listens), a
// status line redrawn in place a few times a second while frames come from a
// source with no end to count towards (a camera, the demo scene), and one
// summary line when the run ends. Silent unless it writes to a terminal, as
// the progress line is. Counting and redrawing format into buffers of its
// own, so they allocate nothing.
#include <chrono>
#include <cstddef>

#include "tessrak/service/tlTypes.h"

struct TralvikOptions;

class StatusLine {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{250};

    // The run so far. Parts in the record's order: left hand, right hand, head.
    struct Tally {
        long frames = 0;
        long withPerson = 0;
        long valid[3] = {0, 0, 0};
    };

    // What the start-up line names.
    struct Setup {
        const char* source = "";
        int width = 0;
        int height = 0;
        const char* modelDir = "";
        const char* modelFile = "";
        bool serving = false;
        unsigned long program = 0;
        int udpPort = 0;
        int tcpPort = 0;
        int instance = 0;
        const char* allow = "";
        const char* control = "";
    };

    // The service's figures for the status line.
    struct Service {
        bool serving = false;
        long connections = 0;
        long calls = 0;
    };

    // The server's setup for a frame of width x height; with -serve, waits
    // (up to a few seconds) for the service to take its ports.
    static Setup setupOf(const TralvikOptions& options, int width, int height);
    // The service's figures now.
    static Service serviceOf(const TralvikOptions& options);

    StatusLine() = default;
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Speaks on descriptor `fd` from now on when it is a terminal; `live`:
    // with the status line between start and end. Returns whether it speaks.
    bool begin(int fd, bool live);
    bool active() const { return fd_ >= 0; }
    // The start-up line.
    void announce(const Setup& setup);
    // After each frame: counts its record, and redraws the status line once
    // per interval.
    void update(const tlPerson& person, const Service& service);
    // Clears the status line and writes the summary; then silent.
    void finish();

    const Tally& tally() const { return tally_; }

    // The lines' texts (no control characters, no newline) into buf
    // (capacity n); each returns its length.
    static std::size_t formatSetup(char* buf, std::size_t n, const Setup& setup);
    static std::size_t formatStatus(char* buf, std::size_t n, const Tally& tally, double rate,
                                    int partsTracked, const Service& service);
    static std::size_t formatSummary(char* buf, std::size_t n, const Tally& tally, double seconds);

  private:
    void clear();
    void put(const char* text, std::size_t length);

    int fd_ = -1;
    bool live_ = false;
    bool drawn_ = false;
    Tally tally_;
    Clock::time_point start_;
    Clock::time_point next_;
    Clock::time_point lastDraw_;
    long framesAtLastDraw_ = 0;
    char line_[320];
};
