#pragma once
// Calls of the frame handshake that wait for the next frame, kept aside so
// that the one service thread goes on answering everyone else meanwhile.
//
// A frame result waits until the frame loop stores a frame (or the frame its
// client asked for is already there); the first call for continuous results
// waits for the next stored frame. Either is answered with what is stored
// then, or with what is there after the bound (ten ticks of 10 ms), as the
// call would have been answered had it waited in place. A datagram call is
// answered on the UDP socket with its own transaction id; a stream call keeps
// its connection unread until it is answered. (The library reads a stream
// connection one record at a time, so the requests behind the call wait in
// the socket and the library still holds the call's transaction id.)
//
// At most `perPeer` calls of one host wait at a time, and `capacity` in all:
// a call past either is answered at once with what is stored. Everything
// runs in the service thread; the frame loop only wakes it (copy()).
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>

class WaitingCalls {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Kind : unsigned char { FrameResult, FirstCurrent };

    static constexpr int capacity = 256;
    static constexpr int perPeer = 16;

    // Keeps the call being dispatched aside: `udpXid` is its transaction id
    // when it came as a datagram (0 for a stream), `stored` the count of
    // stored frames when it came. False when it may not wait (the bounds
    // above): the dispatcher answers it at once.
    bool add(Kind kind, int version, SVCXPRT* xprt, bool datagram, uint32_t udpXid, unsigned stored,
             Clock::time_point now);
    // Answers every call whose frame is there or whose bound is up. Returns
    // the ms until the next bound; -1 when nothing waits.
    int serve(Clock::time_point now);
    // Whether a call on this stream connection waits.
    bool holds(int fd) const;
    // Forgets every waiting call unanswered (the service stopped).
    void clear() { count_ = 0; }
    int size() const { return count_; }

    // How long a call waits at most (ten ticks of 10 ms); any thread.
    void setBound(Clock::duration bound) { bound_ = bound.count(); }
    Clock::duration bound() const { return Clock::duration(bound_.load()); }

  private:
    struct Call {
        Kind kind;
        int version;
        bool datagram;
        uint32_t xid;
        SVCXPRT* xprt;
        int fd;
        sockaddr_storage peer;
        socklen_t peerLength;
        unsigned stored;
        Clock::time_point deadline;
    };
    static bool samePeerHost(const Call& a, const sockaddr_storage& b, socklen_t length);
    static bool ready(const Call& c);
    static void answer(const Call& c);

    Call calls_[capacity];
    // Read by other threads for diagnostics (size()).
    std::atomic<int> count_{0};
    std::atomic<Clock::rep> bound_{
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(100)).count()};
};
