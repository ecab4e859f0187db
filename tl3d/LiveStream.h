#pragma once
// A tracker server's results as they come: "HOST" or "HOST:K" names
// instance K (default 0) of the tracking service on HOST. A thread of its
// own asks the server for its latest record every few milliseconds and keeps
// each new frame in a ring, so that a slow reader loses nothing until the
// ring is full; next() waits for a frame, a tenth of a second at a time
// (Pending in between, so that the caller can heed a signal).
//
// A server that stops answering ends the stream (End with the reason in
// `why`), as does one whose frames stop coming for `silence` seconds.
#include <rpc/rpc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tl3d/PersonStream.h"

class LiveStream : public PersonStream {
  public:
    LiveStream(const std::string& address, double silence = 5.0);
    ~LiveStream() override;

    // Reaches the server and fetches one record; 0 on success, 1 with `why`.
    int open(std::string& why);

    Status next(tlPerson& person, std::string& why) override;
    bool live() const override { return true; }

    // Frames the ring had to drop because the reader fell behind.
    long getOverflows() const { return overflows_; }

  private:
    void poll();
    int call(tlPerson& person, std::string& why, timeval timeout);

    std::string host_;
    int instance_ = 0;
    double silence_;
    CLIENT* client_ = nullptr;

    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<tlPerson> ring_;  // sized once
    size_t first_ = 0, count_ = 0;
    long overflows_ = 0;
    bool broken_ = false;
    std::string brokenWhy_;
};
