// Calls that wait for a frame, over real UDP and TCP sockets: they wait aside
// while the service thread answers everyone else, and get the frame the loop
// stores, or what is there once their bound is up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "tessrak/service/LimitedLine.h"
#include "tessrak/service/tests/RpcLoopback.h"
#include "tessrak/service/tlXdr.h"

namespace {

using tltest::LoopbackService;
using namespace std::chrono_literals;

tlPerson frame(int32_t n) {
    tlPerson p = {};
    p.frameNumber = n;
    p.timestampSec = n;
    p.personExists = 1;
    p.head = {1, 0.01f * n, 0, 0, 0, 0};
    return p;
}

// The frame number of a person reply (the first word of the record).
int32_t frameNumberOf(const tltest::Reply& r) {
    return r.ok && r.body.size() >= 4 ? static_cast<int32_t>(tltest::getWord(r.body, 0)) : -1000;
}

class WaitingCallsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(LoopbackService::instance().tcpPort, 0);
        // Long enough that nothing here times out unless a test means it to.
        TralvikServer::waiting().setBound(10s);
        TralvikServer::captureFlag = 0;
        TralvikServer::doneFlag = 0;
        TralvikServer::currentMode = 0;
        TralvikServer::person = frame(7);
    }
    void TearDown() override {
        // Answer whatever still waits, so that the next test starts empty.
        TralvikServer::captureFlag = 1;
        TralvikServer::copy(frame(99));
        for (int i = 0; i < 200 && TralvikServer::waiting().size() > 0; ++i)
            std::this_thread::sleep_for(5ms);
        TralvikServer::waiting().setBound(100ms);
    }

    // Nothing has arrived on a UDP peer within a short look.
    static bool silent(tltest::UdpPeer& peer) {
        std::this_thread::sleep_for(20ms);
        std::vector<uint8_t> b(9000);
        return recv(peer.fd, b.data(), b.size(), MSG_DONTWAIT) <= 0;
    }
};

TEST_F(WaitingCallsTest, OtherClientsAreAnsweredWhileAFrameResultWaits) {
    tltest::UdpPeer waiter;
    ASSERT_TRUE(waiter.call(tltest::callMessage(1, TLFRAME)).ok);
    waiter.send(tltest::callMessage(2, TLGET_FRAME_RESULT));

    for (bool tcp : {false, true}) {
        CLIENT* c = LoopbackService::instance().client(tcp, 2);
        ASSERT_NE(c, nullptr);
        int result = 0;
        timeval t = {2, 0};
        EXPECT_EQ(clnt_call(c, TLQUIT, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_int),
                            reinterpret_cast<caddr_t>(&result), t),
                  RPC_SUCCESS)
            << (tcp ? "tcp" : "udp");
        clnt_destroy(c);
    }
    EXPECT_TRUE(silent(waiter)) << "the frame result was answered before its frame";

    TralvikServer::copy(frame(8));
    tltest::Reply r = tltest::parseReply(waiter.receive());
    EXPECT_EQ(r.xid, 2u);
    EXPECT_EQ(frameNumberOf(r), 8);
}

// A stream call that waits keeps its connection's later calls behind it, so
// that the replies come in the order of the calls, each with its own id;
// also when the later calls came in the same segment, already read.
class StreamOrder : public WaitingCallsTest, public testing::WithParamInterface<bool> {};

TEST_P(StreamOrder, FrameResultWaitsAndKeepsItsConnectionInOrder) {
    const bool oneSegment = GetParam();
    tltest::TcpPeer waiter;
    ASSERT_TRUE(waiter.connected);
    ASSERT_TRUE(waiter.sendRecord(tltest::callMessage(1, TLFRAME)));
    ASSERT_TRUE(tltest::parseReply(waiter.receiveRecord()).ok);
    std::vector<uint8_t> calls;
    for (auto [xid, proc] : {std::pair{2u, TLGET_FRAME_RESULT}, std::pair{3u, TLQUIT}}) {
        const std::vector<uint8_t> m = tltest::callMessage(xid, static_cast<uint32_t>(proc));
        tltest::putWord(calls, 0x80000000u | static_cast<uint32_t>(m.size()));
        calls.insert(calls.end(), m.begin(), m.end());
        if (!oneSegment) {
            ASSERT_TRUE(waiter.sendAll(calls));
            calls.clear();
            std::this_thread::sleep_for(10ms);
        }
    }
    if (oneSegment) ASSERT_TRUE(waiter.sendAll(calls));

    tltest::UdpPeer other;
    EXPECT_TRUE(other.call(tltest::callMessage(4, TLQUIT)).ok);

    TralvikServer::copy(frame(8));
    tltest::Reply first = tltest::parseReply(waiter.receiveRecord());
    tltest::Reply second = tltest::parseReply(waiter.receiveRecord());
    EXPECT_EQ(first.xid, 2u);
    EXPECT_EQ(frameNumberOf(first), 8);
    EXPECT_EQ(second.xid, 3u);
    EXPECT_EQ(second.body, (std::vector<uint8_t>{0, 0, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Segments, StreamOrder, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "OneSegment" : "Apart");
                         });

TEST_F(WaitingCallsTest, FrameResultWithoutAFrameTimesOutAndRepliesThePreviousResult) {
    TralvikServer::waiting().setBound(100ms);
    tltest::UdpPeer udp;
    tltest::TcpPeer tcp;
    ASSERT_TRUE(tcp.connected);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    udp.send(tltest::callMessage(5, TLGET_FRAME_RESULT));
    ASSERT_TRUE(tcp.sendRecord(tltest::callMessage(6, TLGET_FRAME_RESULT)));
    tltest::Reply viaUdp = tltest::parseReply(udp.receive());
    tltest::Reply viaTcp = tltest::parseReply(tcp.receiveRecord());
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(frameNumberOf(viaUdp), 7);
    EXPECT_EQ(frameNumberOf(viaTcp), 7);
    EXPECT_GE(waited, 100ms);
    EXPECT_EQ(err.find("tlget_frame_result_1: timed out\n"), 0u) << err;
}

TEST_F(WaitingCallsTest, FrameStoredBeforeTheCallIsRepliedAtOnce) {
    tltest::UdpPeer peer;
    ASSERT_TRUE(peer.call(tltest::callMessage(1, TLFRAME)).ok);
    TralvikServer::copy(frame(8));
    EXPECT_EQ(frameNumberOf(peer.call(tltest::callMessage(2, TLGET_FRAME_RESULT))), 8);
    EXPECT_EQ(TralvikServer::waiting().size(), 0);
}

// The first call must not hand out what was stored before continuous results
// were on (at start-up, an empty record that reads as "nobody there").
TEST_F(WaitingCallsTest, FirstCurrentWaitsForTheNextFrame) {
    tltest::UdpPeer peer;
    peer.send(tltest::callMessage(1, TLGET_CURRENT));
    EXPECT_TRUE(silent(peer));
    TralvikServer::copy(frame(8));
    EXPECT_EQ(frameNumberOf(tltest::parseReply(peer.receive())), 8);
    // Later calls reply at once, with whatever is newest.
    TralvikServer::copy(frame(9));
    EXPECT_EQ(frameNumberOf(peer.call(tltest::callMessage(2, TLGET_CURRENT))), 9);
}

TEST_F(WaitingCallsTest, VersionTwoWaitsAndRepliesWithConfidence) {
    tltest::UdpPeer peer;
    peer.send(tltest::callMessage(1, TLGET_FRAME_RESULT, {}, TRALVIKPROG, TRALVIKVERS2));
    EXPECT_TRUE(silent(peer));
    TralvikServer::copy(frame(8));  // no frame was asked for: doneFlag stays as it is
    TralvikServer::captureFlag = 1;
    TralvikServer::copy(frame(9));
    tltest::Reply r = tltest::parseReply(peer.receive());
    EXPECT_EQ(frameNumberOf(r), 9);
    EXPECT_EQ(r.body.size(), 100u);
}

// A host that sends frame results faster than frames come holds at most a
// bounded number of them waiting; the rest are answered at once.
TEST_F(WaitingCallsTest, WaitingCallsOfOneHostAreBounded) {
    tltest::UdpPeer flood;
    const uint32_t calls = WaitingCalls::perPeer + 8;
    for (uint32_t xid = 1; xid <= calls; ++xid)
        flood.send(tltest::callMessage(xid, TLGET_FRAME_RESULT));
    std::set<uint32_t> atOnce;
    for (uint32_t i = 0; i < calls - WaitingCalls::perPeer; ++i) {
        tltest::Reply r = tltest::parseReply(flood.receive());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(frameNumberOf(r), 7);
        atOnce.insert(r.xid);
    }
    EXPECT_EQ(atOnce.size(), calls - WaitingCalls::perPeer);
    EXPECT_TRUE(silent(flood));
    EXPECT_EQ(TralvikServer::waiting().size(), WaitingCalls::perPeer);

    TralvikServer::captureFlag = 1;
    TralvikServer::copy(frame(8));
    for (int i = 0; i < WaitingCalls::perPeer; ++i) {
        tltest::Reply r = tltest::parseReply(flood.receive());
        EXPECT_EQ(frameNumberOf(r), 8);
        EXPECT_EQ(atOnce.count(r.xid), 0u);
    }
}

// Frame results with no frame to come (nobody asked for one): another
// client's null call is answered at once, every frame result within its
// bound, and standard error gets a line or two, not one per call.
TEST_F(WaitingCallsTest, FrameResultsWithNoFrameToComeHoldUpNobody) {
    TralvikServer::waiting().setBound(100ms);
    tltest::UdpPeer flood;
    tltest::UdpPeer other;
    testing::internal::CaptureStderr();
    for (uint32_t xid = 1; xid <= 100; ++xid)
        flood.send(tltest::callMessage(xid, TLGET_FRAME_RESULT));
    EXPECT_TRUE(other.call(tltest::callMessage(500, TLQUIT)).ok);
    int answered = 0;
    while (answered < 100 && tltest::parseReply(flood.receive()).ok) ++answered;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answered, 100);
    size_t lines = 0;
    for (size_t at = err.find("timed out"); at != std::string::npos;
         at = err.find("timed out", at + 1))
        ++lines;
    EXPECT_LE(lines, 2u) << err;
}

TEST(LimitedLine, RepeatsWithinASecondGoOutOnceWithTheirCount) {
    using Clock = LimitedLine::Clock;
    const Clock::time_point t0 = Clock::now();
    LimitedLine line;
    testing::internal::CaptureStderr();
    line.write("x: timed out", t0);
    line.write("x: timed out", t0 + 100ms);
    line.write("x: timed out", t0 + 200ms);
    EXPECT_EQ(line.flush(t0 + 500ms), 500);
    EXPECT_EQ(line.flush(t0 + 1000ms), -1);
    EXPECT_EQ(line.flush(t0 + 3000ms), -1);
    line.write("x: timed out", t0 + 5000ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "x: timed out\n"
              "x: timed out (2 times since the line before)\n"
              "x: timed out\n");
}

}  // namespace
