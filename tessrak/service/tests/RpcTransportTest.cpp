// The dispatcher over real UDP and TCP sockets: every procedure through the
// client stubs, the RPC error replies, the bytes on the wire, and clients that
// misbehave at the transport level.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tessrak/service/tests/RpcLoopback.h"
#include "tessrak/service/tlClient.h"
#include "tessrak/service/tlXdr.h"

namespace {

using tltest::LoopbackService;

// Builds a record that can be recognised by its number: the seconds follow it, so frame(41)
// carries 1041 and frame(-1) carries 999. The remaining fields are constant.
tlPerson frame(int32_t n) {
    tlPerson p = {};
    p.frameNumber = n;
    p.timestampSec = 1000 + n;
    p.timestampUsec = 500;
    p.personExists = 1;
    p.leftHand = {1, 0.25f, -0.25f, 0.01f, 0.02f, 0.003f};
    p.rightHand = {0, 0, 0, 0, 0, 0};
    p.head = {1, 0.0f, -0.3f, 0.04f, 0.05f, -0.006f};
    return p;
}

// The service is shared by the whole process and keeps its state in static members, so a test has
// to clear what an earlier one left. The configuration and the quick points are not touched; tests
// that check them set them first.
void resetService() {
    TralvikServer::captureFlag = 0;
    TralvikServer::doneFlag = 0;
    TralvikServer::currentMode = 0;
    TralvikServer::forceInit = 0;
    TralvikServer::person = frame(-1);
}

// Runs its tests once per transport: the parameter is false for UDP and true for TCP.
class RpcTransport : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        LoopbackService& service = LoopbackService::instance();
        // The service publishes its UDP port before its TCP port, so a non-zero TCP port means
        // both are ready. The constructor of the service waits about 5 s for it (500 * 10 ms) and
        // then returns regardless, hence the check.
        ASSERT_NE(service.tcpPort, 0) << "the loopback service did not come up";
        resetService();
        clnt = service.client(GetParam());
        ASSERT_NE(clnt, nullptr);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no handle.
        if (clnt) clnt_destroy(clnt);
    }

    // Calls a procedure by number without the stubs and returns the library's status, which a stub
    // would reduce to a null result.
    enum clnt_stat rawCall(unsigned long proc) {
        int result = 0;
        // client() has already fixed a time-out with CLSET_TIMEOUT, and the library then ignores
        // the one passed to clnt_call.
        timeval timeout = {5, 0};
        return clnt_call(clnt, proc, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_int),
                         reinterpret_cast<caddr_t>(&result), timeout);
    }

    CLIENT* clnt = nullptr;
};

TEST_P(RpcTransport, EveryProcedureAnswersThroughTheStubs) {
    int* quit = tlquit_1(nullptr, clnt);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(*quit, 1);

    tlConfig config = {3, 50};
    int* init = tlinit_1(&config, clnt);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(*init, 0);
    EXPECT_EQ(TralvikServer::config.mode, 3);
    EXPECT_EQ(TralvikServer::config.lightThresh, 50);

    int* framed = tlframe_1(nullptr, clnt);
    ASSERT_NE(framed, nullptr);
    EXPECT_EQ(*framed, 1);
    // The frame-result call blocks this thread, so the frame it waits for has to come from another
    // one. The delay gives the request time to arrive before the frame does.
    std::thread mainLoop([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TralvikServer::copy(frame(41));
    });
    tlPerson* result = tlget_frame_result_1(nullptr, clnt);
    // Join before the assertion: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the process.
    mainLoop.join();
    ASSERT_NE(result, nullptr);
    tlPerson expected = frame(41);
    EXPECT_EQ(std::memcmp(result, &expected, sizeof expected), 0);

    tlPerson* current = tlget_current_1(nullptr, clnt);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->frameNumber, 41);
    TralvikServer::copy(frame(42));
    // A second copy() is visible at once through the current record, with no new frame request in
    // between.
    EXPECT_EQ(tlget_current_1(nullptr, clnt)->frameNumber, 42);

    // This reply has an empty body, so a non-null pointer is the stub's sole sign of success.
    EXPECT_NE(tlforceinit_1(nullptr, clnt), nullptr);
    EXPECT_EQ(TralvikServer::forceInit, 1);

    float pts[12];
    // Gives -0.75 to 0.625 in steps of 1/8, all exact in a float, so the bitwise comparison below
    // is fair.
    for (int i = 0; i < 12; ++i) pts[i] = 0.125f * static_cast<float>(i - 6);
    TralvikServer::setQuickPoints(pts);
    tlQuickPoints* q = tlgetquickpoints_1(nullptr, clnt);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::memcmp(q->pts, pts, sizeof pts), 0);
}

TEST_P(RpcTransport, UnassignedProceduresAreUnavailable) {
    // Covers gaps between the assigned numbers, numbers beyond them and the largest 32-bit value.
    for (unsigned long proc : {2ul, 5ul, 9ul, 10ul, 1000ul, 0xFFFFFFFFul})
        EXPECT_EQ(rawCall(proc), RPC_PROCUNAVAIL) << "procedure " << proc;
    // The same handle must still work after the refusals; over TCP this shows that they did not
    // cost the connection.
    EXPECT_EQ(rawCall(TLQUIT), RPC_SUCCESS);
}

TEST_P(RpcTransport, ArgumentsThatDoNotDecodeGetGarbageArguments) {
    // tlinit_1 needs two words; one is not enough.
    int half = 3, result = 0;
    timeval timeout = {5, 0};
    // The marker 7 differs from the 3 that is sent, so a half-decoded argument that reached the
    // configuration would show.
    TralvikServer::config = {7, 7};
    EXPECT_EQ(clnt_call(clnt, TLINIT, tlXdrProc(xdr_int), reinterpret_cast<caddr_t>(&half),
                        tlXdrProc(xdr_int), reinterpret_cast<caddr_t>(&result), timeout),
              RPC_CANTDECODEARGS);
    EXPECT_EQ(TralvikServer::config.mode, 7);
}

TEST_P(RpcTransport, ClientGetsNullWhenNoServiceAnswers) {
    // A port with nothing behind it: the stub reports failure by a null result.
    int probe = socket(AF_INET, GetParam() ? SOCK_STREAM : SOCK_DGRAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is zero, so the kernel picks a free one; getsockname then reads back
    // which.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // A TCP handle connects while it is being created, so failure already shows there. A UDP
    // handle sends nothing at creation, and silence shows only when a call is made.
    if (GetParam()) {
        // Nobody accepts: the connection is refused.
        close(probe);
        int sock = RPC_ANYSOCK;
        EXPECT_EQ(clnttcp_create(&addr, TRALVIKPROG, TRALVIKVERS, &sock, 0, 0), nullptr);
        return;
    }
    int sock = RPC_ANYSOCK;
    // The probe socket stays bound and swallows the datagrams, so the calls end by time-out. The
    // handle resends after 100 ms, within the total of 1 s set below; the two calls take about 2 s
    // together.
    CLIENT* silent = clntudp_create(&addr, TRALVIKPROG, TRALVIKVERS, timeval{0, 100000}, &sock);
    ASSERT_NE(silent, nullptr);
    timeval t = {1, 0};
    clnt_control(silent, CLSET_TIMEOUT, reinterpret_cast<char*>(&t));
    EXPECT_EQ(tlget_current_1(nullptr, silent), nullptr);
    EXPECT_EQ(tlforceinit_1(nullptr, silent), nullptr);
    clnt_destroy(silent);
    close(probe);
}

INSTANTIATE_TEST_SUITE_P(Transports, RpcTransport, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "tcp" : "udp");
                         });

// Replies as they go over UDP, byte for byte.
struct WireCase {
    const char* name;
    uint32_t proc;
    uint32_t acceptStat;
    // Only the leading bytes are compared; bodySize checks the full length separately, so long
    // records need no complete listing.
    std::vector<uint8_t> bodyPrefix;
    size_t bodySize;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class RpcWire : public testing::TestWithParam<WireCase> {};

TEST_P(RpcWire, ReplyBytes) {
    LoopbackService::instance();
    resetService();
    TralvikServer::currentMode = 1;
    // No other thread stores frames during this test, so the frame-result case relies on state set
    // before its request is sent.
    TralvikServer::doneFlag = 1;
    // Frame -1 starts with FF FF FF FF and its seconds are 999 = 0x03E7, the values that the
    // "current" case expects.
    TralvikServer::copy(frame(-1));
    // The other eleven values are zero, so the expected prefix is 1.0f followed by a zero word.
    float pts[12] = {1.0f};
    TralvikServer::setQuickPoints(pts);

    const WireCase& wc = GetParam();
    tltest::UdpPeer peer;
    // The reply must carry back this transaction id, which ties it to this request.
    tltest::Reply reply = peer.call(tltest::callMessage(0x1234, wc.proc));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.xid, 0x1234u);
    EXPECT_EQ(reply.acceptStat, wc.acceptStat);
    EXPECT_EQ(reply.body.size(), wc.bodySize);
    // Stops the test before the slice below could run past the end of a short body.
    ASSERT_GE(reply.body.size(), wc.bodyPrefix.size());
    EXPECT_EQ(std::vector<uint8_t>(reply.body.begin(), reply.body.begin() + wc.bodyPrefix.size()),
              wc.bodyPrefix);
}

// Bodies are 4 bytes for an int, 88 for the person record and 48 for the quick points. Refused
// calls have an accept status other than 0 and no body.
INSTANTIATE_TEST_SUITE_P(
    Procedures, RpcWire,
    testing::Values(
        WireCase{"quit", TLQUIT, 0, {0, 0, 0, 1}, 4},
        WireCase{"frame", TLFRAME, 0, {0, 0, 0, 1}, 4},
        WireCase{"frameResult", TLGET_FRAME_RESULT, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 88},
        WireCase{"current", TLGET_CURRENT, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x03, 0xE7}, 88},
        WireCase{"forceinit", TLFORCEINIT, 0, {}, 0},
        WireCase{"quickpoints", TLGETQUICKPOINTS, 0, {0x3F, 0x80, 0, 0, 0, 0, 0, 0}, 48},
        // tlinit_1 with no argument words at all
        WireCase{"initWithoutArguments", TLINIT, 4 /*GARBAGE_ARGS*/, {}, 0},
        WireCase{"procedure2", 2, 3 /*PROC_UNAVAIL*/, {}, 0}, WireCase{"procedure5", 5, 3, {}, 0},
        WireCase{"procedure9", 9, 3, {}, 0}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// Version 1 replies the 88 bytes of the person record, byte for byte as
// ever, whatever confidence the server holds; version 2 replies the same 88
// bytes followed by the three confidences.
TEST(RpcWireVersions, VersionOneIsUnchangedAndVersionTwoAppendsConfidence) {
    LoopbackService::instance();
    resetService();
    TralvikServer::currentMode = 1;
    const tlConfidence confidence = {0.75f, 0.0f, 1.0f};
    TralvikServer::copy(frame(7), &confidence);

    // The record as the XDR filter of version 1 has always encoded it.
    tlPerson expected = frame(7);
    // This local encoding is the yardstick for both versions. Its first eight bytes are checked
    // against literals, so the filter is not compared with itself alone.
    std::vector<uint8_t> v1(88);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(v1.data()), 88, XDR_ENCODE);
    ASSERT_TRUE(xdr_tlPerson(&xdrs, &expected));
    ASSERT_EQ(xdr_getpos(&xdrs), 88u);
    xdr_destroy(&xdrs);
    // frameNumber 7, then timestampSec 1007, as big-endian words.
    ASSERT_EQ(std::vector<uint8_t>(v1.begin(), v1.begin() + 8),
              (std::vector<uint8_t>{0, 0, 0, 7, 0, 0, 0x03, 0xEF}));

    tltest::UdpPeer peer;
    for (uint32_t proc : {TLGET_CURRENT, TLGET_FRAME_RESULT}) {
        SCOPED_TRACE(proc);
        // Set again before both requests, since this thread is busy waiting for the reply and
        // nobody else stores a frame.
        TralvikServer::doneFlag = 1;
        tltest::Reply one = peer.call(tltest::callMessage(1, proc, {}, TRALVIKPROG, TRALVIKVERS));
        ASSERT_TRUE(one.ok);
        EXPECT_EQ(one.acceptStat, 0u);
        EXPECT_EQ(one.body, v1);
        TralvikServer::doneFlag = 1;
        tltest::Reply two = peer.call(tltest::callMessage(2, proc, {}, TRALVIKPROG, TRALVIKVERS2));
        ASSERT_TRUE(two.ok);
        EXPECT_EQ(two.acceptStat, 0u);
        // 88 bytes of record plus three 4-byte floats make 100. The check must be fatal, because
        // the slices below cut at byte 88.
        ASSERT_EQ(two.body.size(), 100u);
        EXPECT_EQ(std::vector<uint8_t>(two.body.begin(), two.body.begin() + 88), v1);
        // 0.75, 0 and 1 as IEEE singles.
        EXPECT_EQ(std::vector<uint8_t>(two.body.begin() + 88, two.body.end()),
                  (std::vector<uint8_t>{0x3F, 0x40, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0}));
    }
    // The other procedures answer version 2 as version 1.
    tltest::Reply quit = peer.call(tltest::callMessage(3, TLQUIT, {}, TRALVIKPROG, TRALVIKVERS2));
    ASSERT_TRUE(quit.ok);
    EXPECT_EQ(quit.body, (std::vector<uint8_t>{0, 0, 0, 1}));
}

// Through the client stubs of version 2 on both transports.
TEST(RpcWireVersions, VersionTwoStubsReturnTheConfidence) {
    LoopbackService& service = LoopbackService::instance();
    resetService();
    TralvikServer::currentMode = 1;
    // Three different powers of two: exact in a float, so == is enough, and a swap of two fields
    // would be seen.
    const tlConfidence confidence = {0.5f, 0.25f, 0.125f};
    TralvikServer::copy(frame(9), &confidence);
    for (bool tcp : {false, true}) {
        // LoopbackService::client() is tied to version 1, so the version 2 handles are made here
        // from the service's address. The address carries a port, so the library does not ask
        // rpcbind for one.
        sockaddr_in addr = service.address(tcp);
        int sock = RPC_ANYSOCK;
        CLIENT* c = tcp ? clnttcp_create(&addr, TRALVIKPROG, TRALVIKVERS2, &sock, 0, 0)
                        : clntudp_create(&addr, TRALVIKPROG, TRALVIKVERS2, timeval{1, 0}, &sock);
        ASSERT_NE(c, nullptr);
        tlPersonV2* p = tlget_current_2(nullptr, c);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->person.frameNumber, 9);
        EXPECT_EQ(p->confidence.leftHand, 0.5f);
        EXPECT_EQ(p->confidence.rightHand, 0.25f);
        EXPECT_EQ(p->confidence.head, 0.125f);
        clnt_destroy(c);
    }
}

TEST(RpcWireErrors, OtherProgramsAndVersionsAreRefusedByTheLibrary) {
    LoopbackService::instance();
    tltest::UdpPeer peer;
    // Both refusals are still accepted replies in RPC terms, so parseReply sets ok and the error
    // sits in the accept status.
    tltest::Reply wrongVersion =
        peer.call(tltest::callMessage(1, TLQUIT, {}, TRALVIKPROG, TRALVIKVERS2 + 1));
    ASSERT_TRUE(wrongVersion.ok);
    EXPECT_EQ(wrongVersion.acceptStat, 2u);  // PROG_MISMATCH
    tltest::Reply wrongProgram = peer.call(tltest::callMessage(2, TLQUIT, {}, TRALVIKPROG + 1));
    ASSERT_TRUE(wrongProgram.ok);
    EXPECT_EQ(wrongProgram.acceptStat, 1u);  // PROG_UNAVAIL
}

// Misbehaving stream clients: each must cost only its own connection.
class RpcStreamAbuse : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(LoopbackService::instance().tcpPort, 0);
        resetService();
    }

    // The service still answers on both transports, in good time.
    void expectServing() {
        // Makes a fresh handle for each transport, so over TCP the service must also accept a new
        // connection, not just serve an old one.
        for (bool tcp : {false, true}) {
            CLIENT* c = LoopbackService::instance().client(tcp, 5);
            ASSERT_NE(c, nullptr);
            int* quit = tlquit_1(nullptr, c);
            EXPECT_NE(quit, nullptr) << (tcp ? "tcp" : "udp");
            clnt_destroy(c);
        }
    }
};

TEST_F(RpcStreamAbuse, HalfARecordDoesNotHoldUpOtherClients) {
    tltest::TcpPeer slow;
    ASSERT_TRUE(slow.connected);
    std::vector<uint8_t> call = tltest::callMessage(9, TLQUIT);
    std::vector<uint8_t> b;
    tltest::putWord(b, 0x80000000u | static_cast<uint32_t>(call.size()));
    // The record mark announces the whole 40-byte call (ten words), but just 10 bytes of it
    // follow.
    b.insert(b.end(), call.begin(), call.begin() + 10);
    ASSERT_TRUE(slow.sendAll(b));
    // Gives the service time to start on the partial record, so that the other clients really meet
    // it in that state.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    expectServing();

    // The rest of the record arrives later and is answered then.
    ASSERT_TRUE(slow.sendAll(std::vector<uint8_t>(call.begin() + 10, call.end())));
    // The 30 bytes just sent complete the record, so the connection must have been kept with its
    // partial input intact.
    tltest::Reply reply = tltest::parseReply(slow.receiveRecord());
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.xid, 9u);
    EXPECT_EQ(reply.body, (std::vector<uint8_t>{0, 0, 0, 1}));
}

TEST_F(RpcStreamAbuse, OversizedRecordEndsOnlyThatConnection) {
    tltest::TcpPeer big;
    ASSERT_TRUE(big.connected);
    std::vector<uint8_t> b;
    tltest::putWord(b, 0xFFFFFFFFu);  // last fragment of 2 GiB
    // Pads the mark to 4096 bytes in total, far less than the 2147483647 it announces.
    b.resize(4096, 0x55);
    // The result is ignored because the service may close the connection while the bytes are still
    // being sent.
    big.sendAll(b);
    EXPECT_TRUE(big.receiveRecord().empty());
    expectServing();
}

TEST_F(RpcStreamAbuse, ClientThatHangsUpBeforeItsRepliesDoesNotStopTheServer) {
    // First an orderly close, then a reset; the two reach the service as different socket events.
    for (bool abortive : {false, true}) {
        {
            // The inner block ends the peer's life, and its destructor closes the socket while the
            // replies are still owed.
            tltest::TcpPeer rude;
            ASSERT_TRUE(rude.connected);
            // Requests that each wait for a frame; the client is gone before
            // their replies are written.
            std::vector<uint8_t> call = tltest::callMessage(1, TLGET_FRAME_RESULT);
            std::vector<uint8_t> b;
            for (int i = 0; i < 3; ++i) {
                tltest::putWord(b, 0x80000000u | static_cast<uint32_t>(call.size()));
                b.insert(b.end(), call.begin(), call.end());
            }
            ASSERT_TRUE(rude.sendAll(b));
            // Lets the service take in the requests before the client disappears.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Has to be set before the destructor closes the socket, as the linger option takes
            // effect at close.
            if (abortive) rude.resetOnClose();
        }
        // Unanswered frame requests may log a time-out line, which is kept out of the test output.
        // The pause leaves the service time to deal with the abandoned requests; a write to a
        // closed connection can raise SIGPIPE, which by default would end this whole process.
        testing::internal::CaptureStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        expectServing();
        testing::internal::GetCapturedStderr();
    }
}

// Stream connections are read without blocking so that half a request cannot
// hold up the service; in that mode the RPC library does not reassemble a
// request sent in several fragments (ordinary clients send one). Such a
// request may cost its own connection, never the service.
TEST_F(RpcStreamAbuse, MultiFragmentRequestCostsAtMostItsConnection) {
    tltest::TcpPeer peer;
    ASSERT_TRUE(peer.connected);
    std::vector<uint8_t> call = tltest::callMessage(77, TLQUIT);
    std::vector<uint8_t> b;
    // The top bit is clear, so more fragments follow. The first 12 bytes are the transaction id,
    // the message type and the RPC version; the other 28 bytes come in the last fragment.
    tltest::putWord(b, 12);  // not the last fragment
    b.insert(b.end(), call.begin(), call.begin() + 12);
    tltest::putWord(b, 0x80000000u | static_cast<uint32_t>(call.size() - 12));
    b.insert(b.end(), call.begin() + 12, call.end());
    ASSERT_TRUE(peer.sendAll(b));
    tltest::Reply reply = tltest::parseReply(peer.receiveRecord());
    // Both outcomes are allowed: a reply, if one comes, must be the right one, and without a reply
    // the check below still demands a working service.
    if (reply.ok) {
        EXPECT_EQ(reply.xid, 77u);
        EXPECT_EQ(reply.body, (std::vector<uint8_t>{0, 0, 0, 1}));
    }
    expectServing();
}

}  // namespace
