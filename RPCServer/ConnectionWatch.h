#pragma once
// Watches the stream connections the RPC library accepted for the service
// loop: when each last carried a request, which have been idle too long, and
// which to close when there are more than allowed (the longest idle first).
//
// The library keeps the transports; a connection is closed by shutting its
// socket down, so that the library sees the end on its next read and frees
// the transport, its descriptor and its buffers itself.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <vector>

class ConnectionWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Descriptors that are not connections (datagram and listening sockets,
    // the wake-up pipe): everything in the library's set at this moment.
    void takeListeners(const pollfd* fds, int n);
    // A descriptor that polled ready this round: its connection is in use.
    void touch(int fd, Clock::time_point now);
    // After a round: new descriptors in the library's set are new
    // connections; ones that left it are gone.
    void reconcile(const pollfd* fds, int n, Clock::time_point now);
    // Shuts down connections idle for longer than `idle`, then the longest
    // idle ones while more than `limit` remain. Returns how many it closed.
    int trim(Clock::time_point now, Clock::duration idle, int limit);

    bool isListener(int fd) const {
        return fd >= 0 && static_cast<std::size_t>(fd) < entries_.size() &&
               entries_[static_cast<std::size_t>(fd)].state == Listener;
    }
    // Connections open and not being closed.
    int open() const { return open_; }
    // Descriptors that left since the last call (for returning memory).
    int takeGone() {
        int g = gone_;
        gone_ = 0;
        return g;
    }

  private:
    enum State : unsigned char { None, Listener, Open, Closing };
    struct Entry {
        State state = None;
        unsigned round = 0;
        Clock::time_point last;
    };
    Entry& at(int fd);
    void close(int fd, Entry& e);

    std::vector<Entry> entries_;
    std::vector<int> byAge_;
    unsigned round_ = 0;
    int open_ = 0;
    int gone_ = 0;
};
