// What the OSC output costs the frame loop and what arrives: one frame's
// messages to one and to four receivers; ten thousand frames into a liblo
// receiver on loopback, as fast as they go and paced at 1000 frames per
// second, sixteen times a fast camera (the counter "received" is the share of
// the messages that arrived).
#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/output/OscSender.h"

namespace {

tlPerson frame(int n) {
    tlPerson p{};
    p.frameNumber = n;
    p.timestampSec = 1700000000 + n / 30;
    p.timestampUsec = (n % 30) * 33333;
    p.personExists = 1;
    p.head = {1, 0.01f, -0.07f, 0.001f, 0.002f, 0.0001f};
    p.leftHand = {1, 0.22f, 0.04f, 0.0002f, 0.0002f, 0.f};
    p.rightHand = {1, -0.26f, 0.15f, 0.0001f, 0.0003f, 0.f};
    return p;
}

const tlConfidence kConfidence = {0.9f, 0.8f, 0.7f};

// A liblo receiver on its own thread that counts the messages it gets.
class Receiver {
  public:
    Receiver() {
        thread_ = lo_server_thread_new(nullptr, nullptr);
        lo_server_thread_add_method(thread_, nullptr, nullptr, &Receiver::onMessage, this);
        lo_server_thread_start(thread_);
    }
    ~Receiver() { lo_server_thread_free(thread_); }
    std::string target() const {
        return "127.0.0.1:" + std::to_string(lo_server_thread_get_port(thread_));
    }
    std::atomic<long> messages{0};

  private:
    static int onMessage(const char*, const char*, lo_arg**, int, lo_message, void* self) {
        static_cast<Receiver*>(self)->messages.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    lo_server_thread thread_;
};

void BM_OscOneFrame(benchmark::State& state) {
    std::vector<std::unique_ptr<Receiver>> receivers;
    std::vector<std::string> targets;
    for (int i = 0; i < state.range(0); ++i) {
        receivers.emplace_back(new Receiver);
        targets.push_back(receivers.back()->target());
    }
    std::vector<const char*> names;
    for (const std::string& t : targets) names.push_back(t.c_str());
    OscSender osc;
    std::string why;
    if (osc.start(names, nullptr, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) osc.publish(frame(n++), &kConfidence);
    state.counters["receivers"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OscOneFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Arg: frames per second (0: as fast as publish() returns).
void BM_OscTenThousandFrames(benchmark::State& state) {
    const int kFrames = 10000;
    const long kMessagesPerFrame = 6;
    double received = 0;
    for (auto _ : state) {
        Receiver receiver;
        const std::string target = receiver.target();
        OscSender osc;
        std::string why;
        if (osc.start({target.c_str()}, nullptr, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto period = state.range(0) ? std::chrono::nanoseconds(1000000000 / state.range(0))
                                           : std::chrono::nanoseconds(0);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            osc.publish(frame(i), &kConfidence);
            next += period;
            if (state.range(0)) std::this_thread::sleep_until(next);
        }
        // Whatever is still in the receiver's socket.
        long last = -1;
        while (receiver.messages.load() != last) {
            last = receiver.messages.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        received = static_cast<double>(last) / (kMessagesPerFrame * kFrames);
    }
    state.counters["received"] = received;
    state.counters["fps"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OscTenThousandFrames)
    ->Arg(0)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
