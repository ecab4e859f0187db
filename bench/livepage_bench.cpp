// The live page. BM_LivePagePublish: what publish() costs the frame loop
// with no page and with twenty pages streaming. BM_PageDelay: headless chromium shows
// the page while the server runs the demo scene at 30 frames per second;
// the page measures each frame's delay from capture to drawing (counters in
// milliseconds, median and worst, over about 150 frames). BM_ServerRate:
// the server's frames per second on the unpaced demo scene with no page and
// with twenty pages streaming, so the cost of the pages to the frame loop
// shows as a difference in rate (there should be none).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessrak/output/LivePage.h"
#include "testsupport/LoopbackHttp.h"
#include "testsupport/RunProgram.h"

namespace {

const std::string kTralvik = tl::builtProgram("tessrak/tralvik");
const std::string kData = std::string(TL_SOURCE_DIR) + "/data";
const std::string kChromium = "/usr/bin/chromium";

const tlConfidence kConfidence = {0.9f, 0.8f, 0.7f};

tlPerson frame(int n) {
    tlPerson p{};
    p.frameNumber = n;
    p.timestampSec = 1700000000 + n / 30;
    p.head = {1, 0.01f, -0.07f, 0.001f, 0.002f, 0.0001f};
    return p;
}

double number(const std::string& json, const std::string& key) {
    const std::string::size_type at = json.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The latest frame number the server at port has published; -1 when none.
int latestFrame(int port) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/latest.json");
    return res && res->status == 200 ? static_cast<int>(number(res->body, "frameNumber")) : -1;
}

void BM_PageDelay(benchmark::State& state) {
    if (access(kChromium.c_str(), X_OK) != 0) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    double median = 0, worst = 0, frames = 0;
    for (auto _ : state) {
        tl::TempDir dir;
        const int port = tl::freeTcpPort();
        tl::BackgroundProgram server(
            kTralvik, {"-path", kData, "-video", "demo@30", "-nodpy", "-frames", "100000", "-http",
                       std::to_string(port)});
        int now = -1;
        for (int i = 0; i < 200 && now < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = latestFrame(port);
        }
        // The browser takes some seconds to start; the page holds after
        // about five seconds of frames once it is up.
        const int hold = now + 30 * 15;
        tl::ProgramResult b = tl::runProgram(
            kChromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + dir.path() + "/profile", "--enable-logging=stderr", "--v=1",
             "http://127.0.0.1:" + std::to_string(port) + "/?hold=" + std::to_string(hold)},
            "", 20);
        const std::string::size_type held = b.err.find("held {");
        if (held == std::string::npos) {
            state.SkipWithError("the page did not reach the frame it was to hold");
            return;
        }
        const std::string stats = b.err.substr(held);
        median = number(stats, "medianDelayMs");
        worst = number(stats, "maxDelayMs");
        frames = number(stats, "count");
    }
    state.counters["median_ms"] = median;
    state.counters["max_ms"] = worst;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_PageDelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A page's stream that reads and throws away what comes.
class Reader {
  public:
    explicit Reader(int port) : fd_(tl::openEventStream(port, 0)) {
        thread_ = std::thread([this] {
            char buf[8192];
            while (read(fd_, buf, sizeof buf) > 0) {
            }
        });
    }
    ~Reader() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }

  private:
    int fd_;
    std::thread thread_;
};

double threadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Arg: pages open. Each iteration is one frame at 100 frames per second, so
// the streams send every record as a real server's would. The time counted
// is the CPU publish() takes on the frame loop's thread; "wall_us" is its
// elapsed time, which on a busy machine includes being preempted by the
// streams' threads it wakes.
void BM_LivePagePublish(benchmark::State& state) {
    LivePage page;
    std::string why;
    if (page.start("127.0.0.1", 0, "loopback", 320, 240, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::vector<std::unique_ptr<Reader>> readers;
    for (int i = 0; i < state.range(0); ++i) readers.emplace_back(new Reader(page.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int n = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const double cpu = threadCpuSeconds();
        page.publish(frame(n++), &kConfidence);
        state.SetIterationTime(threadCpuSeconds() - cpu);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(10));
    }
    state.counters["pages"] = static_cast<double>(state.range(0));
    state.counters["wall_us"] = 1e6 * wall / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LivePagePublish)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Arg: pages open. The server's own frame count over a fixed time.
void BM_ServerRate(benchmark::State& state) {
    double rate = 0;
    for (auto _ : state) {
        const int port = tl::freeTcpPort();
        tl::BackgroundProgram server(
            kTralvik, {"-path", kData, "-video", "demo", "-nodpy", "-frames", "1000000", "-http",
                       std::to_string(port)});
        int start = -1;
        for (int i = 0; i < 200 && start < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            start = latestFrame(port);
        }
        std::vector<std::unique_ptr<Reader>> readers;
        for (int i = 0; i < state.range(0); ++i) readers.emplace_back(new Reader(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const int from = latestFrame(port);
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const int to = latestFrame(port);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        rate = (to - from) / seconds;
        readers.clear();
    }
    state.counters["frames_per_s"] = rate;
    state.counters["pages"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ServerRate)
    ->Arg(0)
    ->Arg(20)
    ->Arg(0)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
