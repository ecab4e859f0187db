// Bounded random requests against the dispatcher over real sockets: random
// bytes, valid calls with flipped, cut or added bytes, as datagrams and as
// stream records. Whatever arrives, the service must stay up and keep
// answering well-formed calls promptly: a well-behaved client calls all along
// and its slowest answer is measured. Fixed seeds; a few seconds in all, or
// a million datagrams and a hundred thousand streams in the long build of
// this test (TL_FUZZ_LONG, label "long", run on request).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "tessrak/service/tests/RpcLoopback.h"
#include "tessrak/service/tlClient.h"
#include "tessrak/service/tlXdr.h"

namespace {

using tltest::LoopbackService;

#ifdef TL_FUZZ_LONG
constexpr int kDatagramRounds = 10000;  // of 100 datagrams
constexpr int kStreams = 100000;
constexpr int kCheckEvery = 100;  // rounds, or 20 times as many streams
#else
constexpr int kDatagramRounds = 20;
constexpr int kStreams = 300;
constexpr int kCheckEvery = 1;
#endif

// A client that calls the service every few milliseconds, over UDP and TCP
// in turn, while the test abuses it; keeps its slowest answer.
class LegitClient {
  public:
    LegitClient()
        : thread([this] {
              CLIENT* clients[2] = {LoopbackService::instance().client(false, 5),
                                    LoopbackService::instance().client(true, 5)};
              for (int k = 0; !done; ++k) {
                  CLIENT* c = clients[k % 2];
                  tlPerson p;
                  timeval wait = {5, 0};
                  const auto t0 = std::chrono::steady_clock::now();
                  const bool ok =
                      c && clnt_call(c, TLGET_CURRENT, tlXdrProc(xdr_void), nullptr,
                                     tlXdrProc(xdr_tlPerson), reinterpret_cast<caddr_t>(&p),
                                     wait) == RPC_SUCCESS;
                  const double ms = std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count();
                  if (!ok) ++failures;
                  std::atomic<double>& worst = k % 2 ? worstTcpMs : worstUdpMs;
                  if (ms > worst) worst = ms;
                  ++calls;
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              for (CLIENT* c : clients)
                  if (c) clnt_destroy(c);
          }) {}
    ~LegitClient() { finish(); }
    void finish() {
        done = true;
        if (thread.joinable()) thread.join();
    }

    std::atomic<double> worstUdpMs{0};
    std::atomic<double> worstTcpMs{0};
    std::atomic<int> calls{0};
    std::atomic<int> failures{0};

  private:
    std::atomic<bool> done{false};
    std::thread thread;
};

void reportLegitClient(LegitClient& legit, const char* under) {
    legit.finish();
    std::printf("legit client under %s: %d calls, worst wait %.1f ms (udp), %.1f ms (tcp)\n", under,
                legit.calls.load(), legit.worstUdpMs.load(), legit.worstTcpMs.load());
    EXPECT_GT(legit.calls, 0);
    EXPECT_EQ(legit.failures, 0);
    // Goal: 50 ms. A loaded test machine gets some slack; a client held up
    // for seconds is the fault this catches. Under a flood the socket's
    // queue overflows now and then and a UDP call is sent again after a
    // second: its wait counts that resend (the long flood, several).
    EXPECT_LT(legit.worstTcpMs, 500.0);
#ifdef TL_FUZZ_LONG
    EXPECT_LT(legit.worstUdpMs, 5000.0);
#else
    EXPECT_LT(legit.worstUdpMs, 2500.0);
#endif
}

// Plays the frame loop: stores a frame every few milliseconds (by default),
// so requests that wait for a frame end quickly.
class FrameLoop {
  public:
    explicit FrameLoop(std::chrono::milliseconds period = std::chrono::milliseconds(3))
        : thread([this, period] {
              tlPerson p = {};
              while (!done) {
                  ++p.frameNumber;
                  TralvikServer::copy(p);
                  std::this_thread::sleep_for(period);
              }
          }) {}
    ~FrameLoop() {
        done = true;
        thread.join();
    }

  private:
    std::atomic<bool> done{false};
    std::thread thread;
};

// A request the service knows, with or without its tlConfig argument.
std::vector<uint8_t> validCall(std::mt19937& rng) {
    static const uint32_t procs[] = {
        TLQUIT, TLINIT, TLFRAME, TLGET_FRAME_RESULT, TLGET_CURRENT, TLFORCEINIT, TLGETQUICKPOINTS,
        2,      5,      9};
    uint32_t proc = procs[rng() % (sizeof procs / sizeof procs[0])];
    std::vector<uint8_t> args;
    if (proc == TLINIT) {
        tltest::putWord(args, rng());
        tltest::putWord(args, rng());
    }
    return tltest::callMessage(rng(), proc, args);
}

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// One malformed message of a random kind.
std::vector<uint8_t> mangled(std::mt19937& rng) {
    std::vector<uint8_t> b = validCall(rng);
    switch (rng() % 6) {
        case 0:
            return randomBytes(rng, rng() % 600);
        case 1:  // flipped bytes
            for (unsigned k = rng() % 6 + 1; k > 0; --k)
                b[rng() % b.size()] ^= static_cast<uint8_t>(rng() % 255 + 1);
            return b;
        case 2:  // cut short
            b.resize(rng() % b.size());
            return b;
        case 3: {  // extra bytes
            std::vector<uint8_t> tail = randomBytes(rng, rng() % 64);
            b.insert(b.end(), tail.begin(), tail.end());
            return b;
        }
        case 4: {  // credentials or verifier with a wild length
            size_t at = rng() % 2 ? 28 : 36;
            uint32_t len = rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 1000;
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(len >> (24 - 8 * i));
            return b;
        }
        default:  // a valid call of another program, version or message type
            b[rng() % 20] ^= 0x01;
            return b;
    }
}

void expectServing(const char* after) {
    for (bool tcp : {false, true}) {
        CLIENT* c = LoopbackService::instance().client(tcp, 5);
        ASSERT_NE(c, nullptr) << after;
        int* quit = tlquit_1(nullptr, c);
        ASSERT_NE(quit, nullptr) << (tcp ? "tcp" : "udp") << " after " << after;
        EXPECT_EQ(*quit, 1);
        clnt_destroy(c);
    }
}

// The process's resident memory in kB (VmRSS); 0 when it cannot be read.
long residentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Memory after an abuse against memory after its first round: the service
// must hand back what the abuse made it take.
void reportMemory(long warmKb, const char* after) {
#ifdef TL_FUZZ_LONG
    // The service thread hands buffers back once it has been quiet a round.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
#endif
    const long endKb = residentKb();
    std::printf("resident memory after %s: %ld kB (%ld kB after the first round)\n", after, endKb,
                warmKb);
#ifdef TL_FUZZ_LONG
    EXPECT_LE(endKb, warmKb + warmKb / 10) << after;
#endif
}

class RpcFuzz : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(LoopbackService::instance().tcpPort, 0);
        // The time-out line of unanswered frame requests is expected here.
        testing::internal::CaptureStderr();
    }
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    FrameLoop frames;
};

TEST_F(RpcFuzz, DatagramsOfAnyShapeNeverStopTheService) {
    std::mt19937 rng(20261216);
    tltest::UdpPeer peer;
    LegitClient legit;
    long warmKb = 0;
    for (int round = 0; round < kDatagramRounds; ++round) {
        for (int i = 0; i < 100; ++i) {
            std::vector<uint8_t> d = mangled(rng);
            if (i % 25 == 0) d.resize(8800 + rng() % 1000, 0x42);  // larger than the service reads
            peer.send(d);
        }
        peer.drain();
        if (round % kCheckEvery == kCheckEvery - 1) expectServing("a round of datagrams");
        if (round == 0) warmKb = residentKb();
    }
    reportLegitClient(legit, "malformed datagrams");
    reportMemory(warmKb, "malformed datagrams");
}

TEST_F(RpcFuzz, StreamRecordsOfAnyShapeNeverStopTheService) {
    std::mt19937 rng(4711);
    LegitClient legit;
    long warmKb = 0;
    for (int connection = 0; connection < kStreams; ++connection) {
        if (connection == 20 * kCheckEvery) warmKb = residentKb();
        tltest::TcpPeer peer;
        ASSERT_TRUE(peer.connected);
        for (unsigned records = rng() % 4 + 1; records > 0; --records) {
            std::vector<uint8_t> m = mangled(rng);
            std::vector<uint8_t> b;
            switch (rng() % 4) {
                case 0:  // record mark that matches
                    tltest::putWord(b, 0x80000000u | static_cast<uint32_t>(m.size()));
                    break;
                case 1:  // record mark that claims more or less than follows
                    tltest::putWord(b, 0x80000000u | static_cast<uint32_t>(rng() % 5000));
                    break;
                case 2:  // any mark at all
                    tltest::putWord(b, rng());
                    break;
                default:  // no mark: raw bytes on the stream
                    break;
            }
            b.insert(b.end(), m.begin(), m.end());
            if (!peer.sendAll(b)) break;
        }
        if (rng() % 3 == 0) peer.resetOnClose();
        if (connection % (20 * kCheckEvery) == 20 * kCheckEvery - 1)
            expectServing("a batch of stream connections");
    }
    expectServing("the last stream connection");
    reportLegitClient(legit, "malformed streams");
    reportMemory(warmKb, "malformed streams");
}

TEST_F(RpcFuzz, RecordFiltersRejectOrAcceptAnyBytesSafely) {
    std::mt19937 rng(99);
    for (int i = 0; i < 5000; ++i) {
        std::vector<uint8_t> b = randomBytes(rng, rng() % 100);
        XDR xdrs;
        tlPerson p;
        tlQuickPoints q;
        tlConfig c;
        xdrmem_create(&xdrs, reinterpret_cast<char*>(b.data()), static_cast<u_int>(b.size()),
                      XDR_DECODE);
        bool person = xdr_tlPerson(&xdrs, &p);
        EXPECT_EQ(person, b.size() >= 88);
        xdr_setpos(&xdrs, 0);
        EXPECT_EQ(xdr_tlQuickPoints(&xdrs, &q) != 0, b.size() >= 48);
        xdr_setpos(&xdrs, 0);
        EXPECT_EQ(xdr_tlConfig(&xdrs, &c) != 0, b.size() >= 8);
        xdr_destroy(&xdrs);
    }
}

// One client sends frame() and frame_result() pairs without waiting for the
// replies, 100 pairs a second, while frames come at 30 a second: its frame
// results wait for frames, and must not hold up another client meanwhile.
TEST(RpcFlood, FrameResultPairsFromOneClientDoNotHoldUpAnother) {
    ASSERT_NE(LoopbackService::instance().tcpPort, 0);
    testing::internal::CaptureStderr();
    FrameLoop frames(std::chrono::milliseconds(33));
    tltest::UdpPeer flood;
    LegitClient legit;
    long warmKb = 0;
#ifdef TL_FUZZ_LONG
    const int pairs = 6000;  // a minute
#else
    const int pairs = 200;
#endif
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
        flood.send(tltest::callMessage(2 * i, TLFRAME));
        flood.send(tltest::callMessage(2 * i + 1, TLGET_FRAME_RESULT));
        flood.drain();
        if (i == 100) warmKb = residentKb();
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    legit.finish();
    std::printf(
        "legit client under %d frame()+frame_result() pairs at 100/s: %d calls, worst "
        "wait %.1f ms (udp), %.1f ms (tcp)\n",
        pairs, legit.calls.load(), legit.worstUdpMs.load(), legit.worstTcpMs.load());
    EXPECT_EQ(legit.failures, 0);
    EXPECT_GT(legit.calls, 0);
#ifdef TL_FUZZ_LONG
    // The goal, where timing holds: a test run at low priority on a busy
    // machine waits for the processor itself, not for the service.
    EXPECT_LT(legit.worstUdpMs, 50.0);
    EXPECT_LT(legit.worstTcpMs, 50.0);
#else
    // Before, the flooder's waits held everyone: seconds, and UDP resends.
    EXPECT_LT(legit.worstUdpMs, 900.0);
    EXPECT_LT(legit.worstTcpMs, 900.0);
#endif
    reportMemory(warmKb, "the flood of frame results");
    expectServing("the flood of frame results");
}

}  // namespace
