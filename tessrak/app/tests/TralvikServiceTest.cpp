// The tracking service of the real server, reached through rpcbind as a
// client program reaches it: every procedure over UDP and TCP through the
// client stubs, the frame handshake, the time-out line, forced
// re-initialisation, the reply sizes on the wire, and a registration that
// cannot succeed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "tessrak/service/tlXdr.h"
#include "testsupport/RunProgram.h"
#include "testsupport/TralvikProcess.h"

namespace {

using tltest::TralvikProcess;

class TralvikService : public testing::Test {
  protected:
    void SetUp() override {
        if (!tltest::rpcbindRunning())
            GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
    }

    // Starts the server and waits for its service, and when asked for
    // frames flowing through the loop (which leaves a frame handshake done).
    void startServer(const std::vector<std::string>& extra = {}, bool framesFlowing = false) {
        server = std::make_unique<TralvikProcess>(extra);
        ASSERT_TRUE(server->waitServing()) << "no service; server said:\n" << server->stderrText();
        if (framesFlowing) {
            ASSERT_TRUE(server->waitFrames()) << "no frames; server said:\n"
                                              << server->stderrText();
        }
    }

    std::unique_ptr<TralvikProcess> server;
};

class TralvikServiceTransport : public TralvikService,
                                public testing::WithParamInterface<const char*> {};

TEST_P(TralvikServiceTransport, EveryProcedureAnswersThroughTheStubs) {
    startServer();
    CLIENT* c = tltest::serviceClient(GetParam());
    ASSERT_NE(c, nullptr);

    int* quit = tlquit_1(nullptr, c);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(*quit, 1);

    tlConfig config = {3, 50};
    int* init = tlinit_1(&config, c);
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(*init, 0);

    int* frame = tlframe_1(nullptr, c);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(*frame, 1);
    tlPerson* result = tlget_frame_result_1(nullptr, c);
    ASSERT_NE(result, nullptr);
    EXPECT_GE(result->frameNumber, 0);

    tlPerson* current = tlget_current_1(nullptr, c);
    ASSERT_NE(current, nullptr);
    EXPECT_GE(current->frameNumber, 0);

    EXPECT_NE(tlforceinit_1(nullptr, c), nullptr);
    EXPECT_NE(tlgetquickpoints_1(nullptr, c), nullptr);

    // Unassigned numbers: procedure-unavailable, not silence or a crash.
    for (unsigned long proc : {2ul, 5ul, 9ul}) {
        int r;
        timeval t = {5, 0};
        EXPECT_EQ(clnt_call(c, proc, tlXdrProc(xdr_void), nullptr, tlXdrProc(xdr_int),
                            reinterpret_cast<caddr_t>(&r), t),
                  RPC_PROCUNAVAIL)
            << "procedure " << proc;
    }
    clnt_destroy(c);
    EXPECT_TRUE(server->running());
}

INSTANTIATE_TEST_SUITE_P(Transports, TralvikServiceTransport, testing::Values("udp", "tcp"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(TralvikService, FrameResultWithoutRequestTimesOutAfterStartUp) {
    startServer();
    CLIENT* c = tltest::serviceClient("udp");
    ASSERT_NE(c, nullptr);
    tlPerson* r = tlget_frame_result_1(nullptr, c);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->leftHand.valid, 0);
    EXPECT_EQ(r->rightHand.valid, 0);
    EXPECT_EQ(r->head.valid, 0);
    clnt_destroy(c);
    const std::string line = "tlget_frame_result_1: timed out\n";
    EXPECT_EQ(tltest::countOf(server->stderrTextWith(line), line), 1u);
}

TEST_F(TralvikService, FrameHandshakeDeliversALaterFrame) {
    startServer();
    CLIENT* c = tltest::serviceClient("tcp");
    ASSERT_NE(c, nullptr);
    // The loop runs far faster than ten ticks per frame; a loaded machine may
    // still miss one wait, so a few pairs are allowed for one clean one.
    int32_t previous = -1;
    bool clean = false;
    for (int pair = 0; pair < 10 && !clean; ++pair) {
        size_t timeoutsBefore = tltest::countOf(server->stderrText(), "timed out");
        ASSERT_NE(tlframe_1(nullptr, c), nullptr);
        tlPerson* r = tlget_frame_result_1(nullptr, c);
        ASSERT_NE(r, nullptr);
        bool timedOut = tltest::countOf(server->stderrText(), "timed out") != timeoutsBefore;
        clean = pair > 0 && !timedOut && r->frameNumber > previous;
        previous = r->frameNumber;
    }
    EXPECT_TRUE(clean) << server->stderrText();
    clnt_destroy(c);
}

TEST_F(TralvikService, CurrentResultFollowsTheNewestFrame) {
    startServer({}, true);
    CLIENT* c = tltest::serviceClient("udp");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(tlget_current_1(nullptr, c), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int32_t first = tlget_current_1(nullptr, c)->frameNumber;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int32_t second = tlget_current_1(nullptr, c)->frameNumber;
    EXPECT_GT(second, first);
    clnt_destroy(c);
}

// tlclient current run once, on a server whose frames flow but that no client
// has asked for frames yet: the newest tracked frame, not the empty record
// from before continuous results were on (frame 0, time 0, nothing valid).
TEST_F(TralvikService, FirstCurrentCallGivesTheNewestTrackedFrame) {
    startServer({"-record", "/dev/stderr"});
    const std::string thirtieth = "{\"frameNumber\":30,";
    ASSERT_NE(server->stderrTextWith(thirtieth, 60).find(thirtieth), std::string::npos)
        << server->stderrText();
    tl::ProgramResult r =
        tl::runProgram(tltest::builtProgram("tessrak/tlclient"), {"-j", "current"}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string key = "\"frameNumber\":";
    const size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_GT(std::stol(r.out.substr(at + key.size())), 30) << r.out;
    EXPECT_EQ(r.out.find("\"timestampSec\":0,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"personExists\":1"), std::string::npos) << r.out;
    EXPECT_EQ(tltest::countOf(r.out, "\"valid\":1"), 3u) << r.out;
}

// Each frame's record and the tracker's "INIT:" line (-v) in one stream, in
// the order the loop wrote them: a frame's INIT: comes before its record.
// Returns the frame number of the first record after frame `after` that
// follows an INIT: line; -1 when there is none.
long firstInitialisedFrameAfter(const std::string& stream, long after) {
    std::istringstream in(stream);
    bool past = false, init = false;
    const std::string record = "{\"frameNumber\":";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(record, 0) == 0) {
            long frame = std::stol(line.substr(record.size()));
            if (past && init) return frame;
            past = past || frame == after;
            init = false;
        } else if (line == "INIT:") {
            init = past;
        }
    }
    return -1;
}

// The loop tests the flag before processing each frame: the frame that starts
// after the request initialises. Fb is the newest frame before the request,
// Fa the newest after it; frame Fa + 2 started after the request for sure.
TEST_F(TralvikService, ForceInitReachesTheFrameLoopWithinAFrame) {
    startServer({"-v", "-record", "/dev/stderr"}, true);
    CLIENT* c = tltest::serviceClient("udp");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(tlget_current_1(nullptr, c), nullptr);  // every frame stored from now on
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        long fb = tlget_current_1(nullptr, c)->frameNumber;
        ASSERT_NE(tlforceinit_1(nullptr, c), nullptr);
        long fa = tlget_current_1(nullptr, c)->frameNumber;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        long g = firstInitialisedFrameAfter(server->stderrText(), fb);
        EXPECT_GT(g, fb);
        EXPECT_LE(g, fa + 2) << "request between frames " << fb << " and " << fa;
    }
    clnt_destroy(c);
}

TEST_F(TralvikService, QuitRepliesOneAndTheServiceStaysUp) {
    startServer();
    for (const char* transport : {"udp", "tcp"}) {
        CLIENT* c = tltest::serviceClient(transport);
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < 3; ++i) {
            int* r = tlquit_1(nullptr, c);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(*r, 1);
        }
        clnt_destroy(c);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(server->running());
    CLIENT* c = tltest::serviceClient("tcp");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(tlget_current_1(nullptr, c), nullptr);
    clnt_destroy(c);
}

TEST_F(TralvikService, QuickPointsArePublishedInPictureCoordinates) {
    startServer({}, true);
    CLIENT* c = tltest::serviceClient("udp");
    ASSERT_NE(c, nullptr);
    // The demo person is found within the first frames.
    bool published = false;
    for (int i = 0; i < 50 && !published; ++i) {
        tlQuickPoints* q = tlgetquickpoints_1(nullptr, c);
        ASSERT_NE(q, nullptr);
        published = false;
        for (float f : q->pts) published = published || f != 0.0f;
        if (published)
            for (int k = 0; k < 12; ++k) {
                // Origin at the frame centre, unit the frame width.
                EXPECT_TRUE(std::isfinite(q->pts[k]));
                EXPECT_LE(std::fabs(q->pts[k]), 0.5f) << "point " << k;
            }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(published);
    clnt_destroy(c);
}

// The replies as bytes: a hand-made call to the port rpcbind gives out.
TEST_F(TralvikService, RepliesCarryTheRecordsAt88And48Bytes) {
    startServer();
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    u_short port = pmap_getport(&addr, TRALVIKPROG, TRALVIKVERS, IPPROTO_UDP);
    ASSERT_NE(port, 0);
    addr.sin_port = htons(port);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval t = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);

    auto call = [&](uint32_t proc) {
        uint8_t req[40] = {};
        const uint32_t words[] = {htonl(0xC0FFEE),    0,          htonl(2), htonl(TRALVIKPROG),
                                  htonl(TRALVIKVERS), htonl(proc)};
        std::memcpy(req, words, sizeof words);
        sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::vector<uint8_t> reply(9000);
        ssize_t n = recv(fd, reply.data(), reply.size(), 0);
        reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return reply;
    };
    // 24 bytes of reply header (xid, reply, accepted, empty verifier, success).
    std::vector<uint8_t> person = call(TLGET_CURRENT);
    ASSERT_EQ(person.size(), 24u + 88u);
    EXPECT_EQ(person[23], 0);  // success
    int32_t frame =
        static_cast<int32_t>(person[24] << 24 | person[25] << 16 | person[26] << 8 | person[27]);
    EXPECT_GE(frame, 0);
    std::vector<uint8_t> points = call(TLGETQUICKPOINTS);
    EXPECT_EQ(points.size(), 24u + 48u);
    std::vector<uint8_t> none = call(TLFORCEINIT);
    EXPECT_EQ(none.size(), 24u);
    close(fd);
}

TEST_F(TralvikService, RegistrationFailureEndsTheServerWithNonZeroStatus) {
    // The server in a network and mount namespace of its own, where neither
    // rpcbind's socket file nor its loopback port can be reached; the shared
    // rpcbind is left alone.
    if (system("unshare --mount --net true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot make namespaces here (needs root and unshare)";
    std::string err = tltest::builtProgram("tessrak/") + "service_tralvik_noreg_" +
                      std::to_string(getpid()) + ".err";
    std::string cmd = "timeout 120 unshare --mount --net sh -c 'mount -t tmpfs none /run && exec " +
                      tltest::builtProgram("tessrak/tralvik") +
                      " -video demo -nodpy -serve -path " + TL_SOURCE_DIR + "/data' 2>" + err;
    int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The registration message as it always was, then what to do about it.
    EXPECT_EQ(tltest::readFile(err),
              "unable to register (TRALVIKPROG, TRALVIKVERS, udp).\n"
              "tralvik: no rpcbind on this machine: start it (as root: rpcbind, or systemctl "
              "start rpcbind), or run without -serve\n");
    std::remove(err.c_str());
}

}  // namespace
