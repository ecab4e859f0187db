/*
 * Polls a tracking server over RPC on a background thread and passes its new frames to the reader
 * through a ring. open() must succeed before next() can deliver anything, as it creates the client
 * and starts the thread. From then on only the thread makes calls on the client, while the mutex
 * guards the ring and the broken state shared with next(). A lost or stalled server sets that
 * state and ends the thread.
 */
#include "tl3d/LiveStream.h"

#include <chrono>

#include "tessrak/service/tlClient.h"
#include "tessrak/service/tlXdr.h"

namespace {

constexpr size_t kRingSize = 512;
// The server publishes at camera rate; this is several polls per frame.
constexpr auto kPollInterval = std::chrono::milliseconds(3);
// Calls that fail for this long mean the server is gone.
constexpr long kCallTimeoutSec = 2;
// Each call of the polling thread waits at most this long, so that closing
// the stream (on a signal, say) never waits out a silent server.
constexpr long kPollCallUsec = 250000;
// How long next() waits before it hands the caller a Pending to look at its
// signals.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

}  // namespace

LiveStream::LiveStream(const std::string& address, double silence)
    : PersonStream(address), silence_(silence), ring_(kRingSize) {}

// The order matters: the thread uses client_, so it must be joined before the client is destroyed.
// The join also covers a stream whose open() failed, where no thread was started.
LiveStream::~LiveStream() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_) clnt_destroy(client_);
}

int LiveStream::call(tlPerson& person, std::string& why, timeval timeout) {
    // The client's own total timeout overrides the one given to the call.
    clnt_control(client_, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout));
    const clnt_stat st =
        clnt_call(client_, TLGET_CURRENT, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_tlPerson),
                  reinterpret_cast<char*>(&person), timeout);
    if (st != RPC_SUCCESS) {
        why = getName() + ": the server stopped answering (" + clnt_sperrno(st) + ")";
        return 1;
    }
    return 0;
}

// The fetched record only proves that the server answers and is then discarded; poll() fetches its
// own first one. If that call fails, client_ stays set and the destructor releases it.
int LiveStream::open(std::string& why) {
    if (tlParseAddress(getName(), host_, instance_, why)) return 1;
    client_ = tlCreateClient(host_, instance_, "udp", timeval{kCallTimeoutSec, 0});
    if (!client_) {
        why = "no tracking service instance " + std::to_string(instance_) + " on " + host_ + " (" +
              clnt_sperrno(rpc_createerr.cf_stat) + ")";
        return 1;
    }
    tlPerson first;
    if (call(first, why, timeval{kCallTimeoutSec, 0})) {
        why = "no answer from tracking service instance " + std::to_string(instance_) + " on " +
              host_;
        return 1;
    }
    // Started last, so the thread finds client_ ready and doesn't share it with the call above.
    thread_ = std::thread(&LiveStream::poll, this);
    return 0;
}

void LiveStream::poll() {
    using Clock = std::chrono::steady_clock;
    tlPerson p;
    bool haveLast = false;
    int32_t lastFrame = 0, lastSec = 0, lastUsec = 0;
    Clock::time_point lastNew = Clock::now();
    Clock::time_point lastAnswer = lastNew;
    std::string why;
    while (!stop_) {
        if (call(p, why, timeval{0, kPollCallUsec})) {
            // A single failed call is tolerated, since a UDP reply can get lost. Only when 2 s
            // have passed since the last answer, about eight timeouts of 250 ms, is the stream
            // given up.
            if (std::chrono::duration<double>(Clock::now() - lastAnswer).count() < kCallTimeoutSec)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            broken_ = true;
            brokenWhy_ = why;
            ready_.notify_all();
            return;
        }
        const Clock::time_point now = Clock::now();
        lastAnswer = now;
        // The server returns its latest record whether or not it was already seen, so polls
        // between frames bring repeats. Comparing the time stamp as well lets a restarted server's
        // frame count as new even if its number equals the last one.
        const bool fresh = !haveLast || p.frameNumber != lastFrame || p.timestampSec != lastSec ||
                           p.timestampUsec != lastUsec;
        if (fresh) {
            haveLast = true;
            lastFrame = p.frameNumber;
            lastSec = p.timestampSec;
            lastUsec = p.timestampUsec;
            lastNew = now;
            std::lock_guard<std::mutex> lock(mutex_);
            // When full, the oldest frame gives way. With first_ 0 and count_ 512, first_ becomes
            // 1 and count_ 511, and the new frame goes to index 0.
            if (count_ == ring_.size()) {
                first_ = (first_ + 1) % ring_.size();
                --count_;
                ++overflows_;
            }
            ring_[(first_ + count_) % ring_.size()] = p;
            ++count_;
            ready_.notify_all();
        } else if (std::chrono::duration<double>(now - lastNew).count() > silence_) {
            // The calls succeed here, so lastAnswer keeps moving; lastNew is what shows that the
            // frames stand still.
            std::lock_guard<std::mutex> lock(mutex_);
            broken_ = true;
            brokenWhy_ = getName() + ": no new frame for " + std::to_string(int(silence_)) +
                         " s (the server answers but its frames do not move on)";
            ready_.notify_all();
            return;
        }
        // The locks above end with their blocks, so the reader can take the mutex during this
        // sleep.
        std::this_thread::sleep_for(kPollInterval);
    }
}

PersonStream::Status LiveStream::next(tlPerson& person, std::string& why) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, kWaitSlice, [this] { return count_ > 0 || broken_; }))
        return Pending;
    // Queued frames go out before the end is reported, so those received before a failure are
    // still delivered.
    if (count_ > 0) {
        person = ring_[first_];
        first_ = (first_ + 1) % ring_.size();
        --count_;
        return Ok;
    }
    // broken_ is not cleared, so further calls return End with the same reason.
    why = brokenWhy_;
    return End;
}
