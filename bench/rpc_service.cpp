// The tracking service of the real server on the demo scene, reached through
// rpcbind over loopback:
//  - round trip of tlget_current_1 over UDP and TCP, beside the null call to
//    rpcbind that `rpcinfo -u/-t localhost 100000 2` makes, in the same run;
//    counters p50_us and p99_us are per-call percentiles;
//  - the frame loop's rate with no client and with 8 client processes calling
//    tlget_current_1 as fast as they can (counters fps_no_client,
//    fps_8_clients and loss_pct; goal: under 5 % loss).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "tessrak/service/tlXdr.h"
#include "testsupport/TralvikProcess.h"

namespace {

std::unique_ptr<tltest::TralvikProcess> server;

void reportPercentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One timed call per iteration through `call`, which returns false on failure.
template <typename Call>
void timeCalls(benchmark::State& state, CLIENT* c, Call call) {
    if (!c) {
        state.SkipWithError("no client handle");
        return;
    }
    std::vector<double> us;
    us.reserve(200000);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = call(c);
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("call failed");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    clnt_destroy(c);
    reportPercentiles(state, us);
}

void BM_TlGetCurrent(benchmark::State& state) {
    const char* transport = state.range(0) ? "tcp" : "udp";
    state.SetLabel(transport);
    timeCalls(state, tltest::serviceClient(transport),
              [](CLIENT* c) { return tlget_current_1(nullptr, c) != nullptr; });
}
BENCHMARK(BM_TlGetCurrent)->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();

void BM_RpcbindNullCall(benchmark::State& state) {
    const char* transport = state.range(0) ? "tcp" : "udp";
    state.SetLabel(transport);
    timeval t = {5, 0};
    timeCalls(state, clnt_create_timed("localhost", 100000, 2, transport, &t), [](CLIENT* c) {
        timeval timeout = {5, 0};
        return clnt_call(c, NULLPROC, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_void), nullptr,
                         timeout) == RPC_SUCCESS;
    });
}
BENCHMARK(BM_RpcbindNullCall)->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();

// The loop's rate over whole cycles of the demo scene (600 frames each), whose
// frames differ in cost: frame numbers and capture times of the first and
// last frame come from the records themselves, through frame requests (which
// store one frame each and leave the loop's per-frame work as it is).
double framesPerSecond(int32_t frames) {
    CLIENT* c = tltest::serviceClient("tcp");
    if (!c) return 0;
    struct Sample {
        int32_t frame = 0;
        double time = 0;
    };
    auto sample = [&] {
        Sample s;
        tlframe_1(nullptr, c);
        if (tlPerson* p = tlget_frame_result_1(nullptr, c)) {
            s.frame = p->frameNumber;
            s.time = p->timestampSec + 1e-6 * p->timestampUsec;
        }
        return s;
    };
    Sample a = sample();
    Sample b = a;
    while (b.frame < a.frame + frames) {
        // Sleep most of the way, then close in.
        int32_t left = a.frame + frames - b.frame;
        std::this_thread::sleep_for(std::chrono::microseconds(left > 200 ? left * 500 : 200));
        b = sample();
        if (b.frame == 0) return 0;
    }
    clnt_destroy(c);
    return b.time > a.time ? (b.frame - a.frame) / (b.time - a.time) : 0;
}

// Client processes calling tlget_current_1 back to back until ended.
class ClientLoad {
  public:
    explicit ClientLoad(int clients) {
        for (int i = 0; i < clients; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                // A session of its own, like a separate client program: the
                // scheduler then weighs it apart from the server.
                setsid();
                CLIENT* c = tltest::serviceClient(i % 2 ? "tcp" : "udp");
                while (c && tlget_current_1(nullptr, c)) {
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~ClientLoad() {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

  private:
    std::vector<pid_t> children;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Rounds alternate between no client and 8 clients so that a change in the
// machine's other load shows in both; medians of the rounds are reported.
void frameLoopRate(benchmark::State& state, int32_t frames) {
    const int rounds = static_cast<int>(state.range(0));
    std::vector<double> alone, loaded;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            alone.push_back(framesPerSecond(frames));
            ClientLoad load(8);
            loaded.push_back(framesPerSecond(frames));
        }
    }
    double a = median(alone), l = median(loaded);
    state.counters["fps_no_client"] = a;
    state.counters["fps_8_clients"] = l;
    state.counters["loss_pct"] = a > 0 ? 100.0 * (1.0 - l / a) : 0;
}
// The unpaced demo scene: the loop's full rate, over five whole scene cycles.
void BM_FrameLoopRate(benchmark::State& state) { frameLoopRate(state, 5 * 600); }
BENCHMARK(BM_FrameLoopRate)->Arg(3)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The demo scene paced like a camera (30 frames/s): does the loop keep up?
void BM_FrameLoopRateCamera30(benchmark::State& state) {
    server.reset();  // its end drops the registration the next one makes
    server =
        std::make_unique<tltest::TralvikProcess>(std::vector<std::string>{"-video", "demo@30"});
    if (!server->waitServing() || !server->waitFrames()) {
        state.SkipWithError("the paced server did not come up");
        return;
    }
    frameLoopRate(state, 150);
}
BENCHMARK(BM_FrameLoopRateCamera30)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!tltest::rpcbindRunning()) {
        std::fprintf(stderr, "rpcbind is not running: start it (scripts/lib.sh start_rpcbind)\n");
        return 1;
    }
    server = std::make_unique<tltest::TralvikProcess>();
    if (!server->waitServing() || !server->waitFrames()) {
        std::fprintf(stderr, "the server did not come up:\n%s\n", server->stderrText().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    return 0;
}
