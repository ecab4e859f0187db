// tlclient against the real server: each command once, watching, both output
// forms, and the errors a person at the terminal sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "testsupport/RunProgram.h"
#include "testsupport/TralvikProcess.h"

namespace {

const std::string kClient = tltest::builtProgram("tessrak/tlclient");
const std::string kTralvik = tltest::builtProgram("tessrak/tralvik");

// Splits at newlines and drops them. A last line without a newline still counts, and empty text
// gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Reads the number that follows key: "frame 12 ..." with the key "frame " gives 12. A line without
// the key gives -2. std::stol throws if no number follows.
long frameOf(const std::string& line, const std::string& key) {
    size_t at = line.find(key);
    return at == std::string::npos ? -2 : std::stol(line.substr(at + key.size()));
}

tl::ProgramResult client(const std::vector<std::string>& args) {
    return tl::runProgram(kClient, args, "", 60);
}

// One server is started for the whole suite and shared by its tests, which therefore must leave it
// running, except the last one.
class TlClient : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves server null, which is what makes SetUp() skip each test.
        if (!tltest::rpcbindRunning()) return;
        server = new tltest::TralvikProcess();
        // Waits for frames as well as for the service, so that the first test already has a result
        // to ask for.
        if (!server->waitServing() || !server->waitFrames())
            ADD_FAILURE() << "no service; server said:\n" << server->stderrText();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server)
            GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
    }

    static tltest::TralvikProcess* server;
};

// A static member of a class needs this definition outside it; null means no server was started.
tltest::TralvikProcess* TlClient::server = nullptr;

// One table, one server: every command once, in both output forms.
TEST_F(TlClient, EachCommandPrintsOneReply) {
    struct OneShot {
        std::vector<std::string> args;
        std::string expectedStart;
    };
    // Only the fixed start of each reply is given, since frame numbers and positions change from
    // run to run. The rows run in order against the same server, so "quit 1" must leave it serving
    // the rows after it. "-3" has to be taken as a number, not as an option, and "-jt tcp" is two
    // short options in one word.
    const OneShot cases[] = {
        {{"quit"}, "quit 1"},
        {{"-t", "tcp", "quit"}, "quit 1"},
        {{"init", "3", "50"}, "init 0"},
        {{"-j", "init", "-3", "50"}, "{\"call\":\"init\",\"result\":0}"},
        {{"frame"}, "frame 1"},
        {{"-t", "tcp", "next"}, "frame "},
        {{"result"}, "frame "},
        {{"current"}, "frame "},
        {{"-j", "current"}, "{\"call\":\"current\",\"frameNumber\":"},
        {{"forceinit"}, "forceinit done"},
        {{"--json", "forceinit"}, "{\"call\":\"forceinit\",\"result\":null}"},
        {{"quickpoints"}, "quickpoints ("},
        {{"-j", "-t", "tcp", "quickpoints"}, "{\"call\":\"quickpoints\",\"pts\":["},
        // Options after the command, and a negative operand among them.
        {{"current", "--json"}, "{\"call\":\"current\",\"frameNumber\":"},
        {{"quickpoints", "-t", "tcp", "-j"}, "{\"call\":\"quickpoints\",\"pts\":["},
        {{"init", "-3", "50", "--json"}, "{\"call\":\"init\",\"result\":0}"},
        {{"next", "-jt", "tcp"}, "{\"call\":\"next\",\"frameNumber\":"},
        // The service over IPv6, by address alone or with the instance.
        {{"-H", "::1", "current"}, "frame "},
        {{"-H", "[::1]:0", "-t", "tcp", "-C", "current"}, "frame "},
        {{"current", "--host=[::1]"}, "frame "},
    };
    for (const OneShot& c : cases) {
        // Names the arguments in a failure message, as the rows share the checks below.
        SCOPED_TRACE(testing::PrintToString(c.args));
        tl::ProgramResult r = client(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> out = lines(r.out);
        ASSERT_EQ(out.size(), 1u) << r.out;
        // rfind() with position 0 looks at the start of the line only, so 0 means the line begins
        // with the text.
        EXPECT_EQ(out[0].rfind(c.expectedStart, 0), 0u) << out[0];
    }
}

TEST_F(TlClient, PersonLineHoldsEveryField) {
    tl::ProgramResult r = client({"-j", "current"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Checks that the keys are present, not their values, which depend on the moment of the call.
    for (const char* key :
         {"\"frameNumber\":", "\"timestampSec\":", "\"timestampUsec\":", "\"personExists\":",
          "\"leftHand\":{\"valid\":", "\"rightHand\":{\"valid\":", "\"head\":{\"valid\":", "\"u\":",
          "\"v\":", "\"suu\":", "\"svv\":", "\"suv\":"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << " in " << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

// The confidence comes with version 2 only: a version-1 line is as it was.
TEST_F(TlClient, ConfidenceIsPrintedFromVersionTwo) {
    // Counts the places where key occurs, moving on one character after each find.
    auto count = [](const std::string& text, const std::string& key) {
        size_t n = 0;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
        return n;
    };
    tl::ProgramResult one = client({"-j", "current"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(count(one.out, "confidence"), 0u) << one.out;
    for (const char* transport : {"udp", "tcp"}) {
        tl::ProgramResult two = client({"-C", "-j", "-t", transport, "next"});
        ASSERT_EQ(two.status, 0) << two.err;
        EXPECT_EQ(two.out.rfind("{\"call\":\"next\",\"frameNumber\":", 0), 0u) << two.out;
        // Three: one each for the left hand, the right hand and the head.
        EXPECT_EQ(count(two.out, "\"confidence\":"), 3u) << two.out;
        tl::ProgramResult text = client({"--confidence", "-t", transport, "current"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(count(text.out, " confidence "), 3u) << text.out;
    }
}

TEST_F(TlClient, WatchingNextPrintsSuccessiveFrames) {
    tl::ProgramResult r = client({"--watch", "--count", "4", "next"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u);
    // Strictly rising, so a repeated frame fails. Frames may be skipped: the test doesn't ask for
    // a step of one. A line without a frame number fails as well, because -2 is not greater than
    // -2.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_GT(frameOf(out[i], "frame "), frameOf(out[i - 1], "frame ")) << r.out;
}

TEST_F(TlClient, WatchingCurrentPrintsEachNewFrameOnce) {
    tl::ProgramResult r = client({"-w", "-n", "4", "-j", "-t", "tcp", "current"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u);
    // Asks only that neighbouring lines differ, a weaker rule than for "next" above.
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_NE(frameOf(out[i], "\"frameNumber\":"), frameOf(out[i - 1], "\"frameNumber\":"));
}

// Each printed line is a frame the server has done since the watch began:
// the client waits for new frames instead of asking again and again.
TEST_F(TlClient, WatchingQuickPointsPrintsOncePerNewFrame) {
    // The test takes the server's frame number with a separate call before and after the watch, so
    // it need not find one in the quickpoints lines.
    auto frameNow = [] {
        tl::ProgramResult r = client({"current"});
        return frameOf(r.out, "frame ");
    };
    const long before = frameNow();
    tl::ProgramResult r = client({"quickpoints", "--watch", "-n", "20"});
    const long after = frameNow();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 20u) << r.out;
    // Twenty lines need at least twenty new frames. A client that asked without waiting could
    // print them all within a frame or two. The two extra calls may add frames, so only the lower
    // bound is tested.
    EXPECT_GE(after - before, 20) << "20 lines in " << after - before << " frames";
}

// A watcher started before its server says once that it waits, then
// prints as the server comes up.
TEST_F(TlClient, WatchWaitsForAServerNotUpYet) {
    // An instance of its own, so the suite's shared server can't answer in place of the late one.
    const std::string instance = "7";
    tl::ProgramResult watched;
    std::thread watcher([&] { watched = client({"-w", "-n", "2", "-I", instance, "next"}); });
    // Gives the watcher time to find nothing and say so before the server is started.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    tl::BackgroundProgram late(kTralvik, {"-video", "demo", "-nodpy", "-serve", "-instance",
                                          instance, "-path", std::string(TL_SOURCE_DIR) + "/data"});
    // The server is stopped only after the watcher has its two lines; stopping it first could
    // leave the watcher waiting again.
    watcher.join();
    late.stop();
    EXPECT_EQ(watched.status, 0) << watched.err;
    EXPECT_EQ(lines(watched.out).size(), 2u) << watched.out;
    // One message for the whole wait, however many times the client looks for the service
    // meanwhile.
    EXPECT_EQ(tltest::countOf(watched.err, "waiting"), 1u) << watched.err;
    EXPECT_EQ(watched.err.rfind("tlclient: no tracking service registered on localhost:7; "
                                "waiting for it\n",
                                0),
              0u)
        << watched.err;
}

struct BadLine {
    std::vector<std::string> args;
    std::string message;
};

// Not built on TlClient: these command lines are refused without a server, so the tests run where
// rpcbind doesn't.
class TlClientUsage : public testing::TestWithParam<BadLine> {};

TEST_P(TlClientUsage, RefusesWithStatusOne) {
    tl::ProgramResult r = client(GetParam().args);
    // The client's exit status tells failures apart in these tests: 1 for a bad command line, 2
    // when there is no service or no rpcbind, 3 when a call to a registered service fails.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// Some rows sit at a limit: 256 is one past the highest instance number, and 99999999999 is above
// 2147483647, the largest 32-bit integer. After "--" the word "-j" is an operand, so "current"
// refuses it.
INSTANTIATE_TEST_SUITE_P(
    BadCommandLines, TlClientUsage,
    testing::Values(BadLine{{}, "no command given"}, BadLine{{"dance"}, "unknown command 'dance'"},
                    BadLine{{"init", "3"}, "takes two integers"},
                    BadLine{{"init", "3", "x"}, "32-bit integers, not 'x'"},
                    BadLine{{"init", "3", "99999999999"}, "32-bit integers"},
                    BadLine{{"current", "extra"}, "takes no arguments"},
                    BadLine{{"-t", "sctp", "current"}, "udp or tcp"},
                    BadLine{{"-w", "quit"}, "--watch repeats"},
                    BadLine{{"-n", "-1", "-w", "next"}, "count"},
                    BadLine{{"-T", "0", "current"}, "timeout"},
                    BadLine{{"--bogus", "current"}, "unknown or incomplete option"},
                    BadLine{{"current", "--bogus"}, "unknown or incomplete option '--bogus'"},
                    BadLine{{"current", "--", "-j"}, "takes no arguments"},
                    BadLine{{"-H", "[::1", "current"}, "an IPv6 server is [ADDRESS]"},
                    BadLine{{"-H", "[::1]x", "current"}, "an IPv6 server is [ADDRESS]"},
                    BadLine{{"-H", "[::1]:256", "current"}, "instance number 0 .. 255"}),
    [](const testing::TestParamInfo<BadLine>& info) {
        // The rows have no names, and their arguments hold characters a test name can't, so the
        // index is used. A row put in the middle renumbers those after it.
        return "case" + std::to_string(info.index);
    });

TEST(TlClientHelp, ShowsEveryCommand) {
    tl::ProgramResult r = client({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* c : {"quit", "init", "frame", "result", "next", "current", "forceinit",
                          "quickpoints", "--watch", "--json", "--transport", "--host"})
        EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

// With no rpcbind to ask (a network and mount namespace of the client's
// own, the shared rpcbind left alone), the message says so.
TEST(TlClientNoRpcbind, SaysSo) {
    // A trial run with the same namespaces, so a machine that doesn't allow them skips the test
    // instead of failing it.
    if (system("unshare --mount --net true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot make namespaces here (needs root and unshare)";
    for (const char* transport : {"udp", "tcp"}) {
        // In the new network namespace the loopback starts down, so it is brought up first. The
        // empty tmpfs over /run hides a local rpcbind socket there. The client runs only if that
        // mount worked, and exec puts it in the shell's place, so the status is the client's own.
        tl::ProgramResult r =
            tl::runProgram("/usr/bin/unshare",
                           {"--mount", "--net", "sh", "-c",
                            "ip link set lo up 2>/dev/null; mount -t tmpfs none /run && exec " +
                                kClient + " -T 2 -t " + transport + " current"},
                           "", 60);
        EXPECT_EQ(r.status, 2) << r.err;
        // The whole text is compared, so a second line or a different wording for one transport
        // would fail.
        EXPECT_EQ(r.err, "tlclient: no rpcbind on localhost\n");
        EXPECT_TRUE(r.out.empty());
    }
}

// A service registered but gone (an entry a killed server left): the call
// fails, and the message names the instance asked for.
TEST_F(TlClient, AFailedCallNamesTheInstance) {
    const unsigned long prog = tlProgramNumber(9);
    // A port nothing listens on: the one a fresh socket had, now closed.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // sin_port stays 0, which lets the system choose a free port at bind(); getsockname() then
    // tells which one.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    // Closed before the port is registered, so rpcbind points to a place where nobody answers.
    close(fd);
    // pmap_set() takes the port in host byte order, hence ntohs(). Only UDP is registered, which
    // is the transport the client uses when no -t is given.
    ASSERT_TRUE(pmap_set(prog, TRALVIKVERS, IPPROTO_UDP, ntohs(a.sin_port)));
    tl::ProgramResult r = client({"-I", "9", "-T", "1", "current"});
    // Takes the entry away right after the call, as rpcbind would otherwise keep it for later
    // tests and programs.
    pmap_unset(prog, TRALVIKVERS);
    // Not 2: rpcbind did know the service, and it was the call itself that failed.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("tlclient: tlget_current_1 on localhost:9 over udp failed (", 0), 0u)
        << r.err;
}

// Runs last in the suite's process: it ends the shared server.
TEST_F(TlClient, ZzNoServerGivesAClearErrorAndStatusTwo) {
    server->stop();
    for (const char* transport : {"udp", "tcp"}) {
        tl::ProgramResult r = client({"-t", transport, "-T", "2", "current"});
        EXPECT_EQ(r.status, 2);
        // Without an instance in the request the message shows the bare host name.
        EXPECT_EQ(r.err, "tlclient: no tracking service registered on localhost\n");
        EXPECT_TRUE(r.out.empty());
    }
    // Instance 3 over IPv6: the message repeats the server as it was typed, brackets and instance
    // included.
    tl::ProgramResult six = client({"-H", "[::1]:3", "current"});
    EXPECT_EQ(six.status, 2);
    EXPECT_EQ(six.err, "tlclient: no tracking service registered on [::1]:3\n");
}

}  // namespace
