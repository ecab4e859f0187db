// Two real servers side by side as instances 1 and 2 of the service, one per
// view of the stereo demo, registered at the machine's rpcbind: tlclient and
// the client library reach each, and tl3d joins them over RPC.
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "tessrak/service/tlClient.h"
#include "testsupport/RunProgram.h"
#include "testsupport/TralvikProcess.h"

namespace {

const std::string kServer = tl::builtProgram("tessrak/tralvik");
const std::string kClient = tl::builtProgram("tessrak/tlclient");
const std::string kTl3d = tl::builtProgram("tl3d/tl3d");

// The latest record of instance K, or frameNumber -1 when none answers.
tlPerson current(int instance) {
    tlPerson p{};
    p.frameNumber = -1;
    CLIENT* c = tlCreateClient("localhost", instance, "udp", timeval{1, 0});
    if (!c) return p;
    if (tlPerson* r = tlget_current_1(nullptr, c)) p = *r;
    clnt_destroy(c);
    return p;
}

class TwoServers : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tltest::rpcbindRunning())
            GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
        for (int k = 1; k <= 2; ++k) {
            pmap_unset(tlProgramNumber(k), TRALVIKVERS);
            servers[k - 1] = std::make_unique<tl::BackgroundProgram>(
                kServer,
                std::vector<std::string>{
                    "-video", k == 1 ? "demo3d:left@30" : "demo3d:right@30", "-nodpy", "-serve",
                    "-path", std::string(TL_SOURCE_DIR) + "/data", "-instance", std::to_string(k)});
        }
        // Both serve and their frames move on.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ready = current(1).frameNumber > 3 && current(2).frameNumber > 3;
        }
        ASSERT_TRUE(ready) << "the two servers did not come up";
    }
    void TearDown() override {
        for (auto& s : servers) s.reset();
        for (int k = 1; k <= 2; ++k) pmap_unset(tlProgramNumber(k), TRALVIKVERS);
    }
    std::unique_ptr<tl::BackgroundProgram> servers[2];
};

TEST_F(TwoServers, EachInstanceAnswersWithItsOwnView) {
    // Neither took the default program number.
    EXPECT_EQ(current(0).frameNumber, -1);
    const tlPerson a = current(1), b = current(2);
    ASSERT_TRUE(a.head.valid && b.head.valid);
    // The left camera sees the head further right than the right camera does.
    EXPECT_GT(a.head.u, b.head.u + 0.05);
    // tlclient reaches either, by --instance or by HOST:K.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-I", "1", "-j", "current"},
          std::vector<std::string>{"-H", "localhost:2", "-j", "current"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        tl::ProgramResult r = tl::runProgram(kClient, args, "", 30);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("{\"call\":\"current\",\"frameNumber\":", 0), 0u) << r.out;
    }
    tl::ProgramResult none = tl::runProgram(kClient, {"-I", "3", "current"}, "", 30);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("localhost:3"), std::string::npos) << none.err;
    tl::ProgramResult bad = tl::runProgram(kClient, {"-H", "localhost:x", "current"}, "", 30);
    EXPECT_EQ(bad.status, 1);
}

// tl3d pairs the two live streams by capture time: nearly every pair, and
// the head where the demo puts it (1.65 .. 1.85 m ahead).
TEST_F(TwoServers, Tl3dJoinsTheTwoLiveStreams) {
    tl::TempDir dir;
    const std::string out = dir.path() + "/3d.jsonl";
    tl::ProgramResult r = tl::runProgram(
        kTl3d, {"localhost:1", "localhost:2", "--rig", "demo3d", "-n", "60", "-o", out}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("60 frame pairs"), std::string::npos) << r.err;
    std::istringstream lines(tltest::readFile(out));
    int n = 0, headValid = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        const size_t at = line.find("\"head\":{\"valid\":1,");
        if (at == std::string::npos) continue;
        ++headValid;
        const double z = std::stod(line.substr(line.find("\"z\":", at) + 4));
        EXPECT_GT(z, 1.6);
        EXPECT_LT(z, 1.9);
    }
    EXPECT_EQ(n, 60);
    EXPECT_GE(headValid, 50);
}

// A server that goes away mid-run ends its stream with a message; tl3d keeps
// what it wrote and exits 0.
TEST_F(TwoServers, AServerThatStopsEndsTheRunCleanly) {
    tl::TempDir dir;
    const std::string out = dir.path() + "/3d.jsonl";
    std::thread killer([this] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        servers[1]->stop();
    });
    tl::ProgramResult r =
        tl::runProgram(kTl3d, {"localhost:1", "localhost:2", "--rig", "demo3d", "-o", out}, "", 60);
    killer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("localhost:2: the server stopped answering"), std::string::npos) << r.err;
    const std::string text = tltest::readFile(out);
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 30) << r.err;
    EXPECT_EQ(text.back(), '\n');
}

// A server that answers but whose frames have stopped (one every five
// seconds): SIGTERM ends tl3d and tl3d calibrate within the second that
// BackgroundProgram::stop allows before it kills, with what they wrote kept.
TEST(Tl3dSignals, EndWithinASecondWhileFramesStop) {
    if (!tltest::rpcbindRunning())
        GTEST_SKIP() << "rpcbind is not running on this machine (scripts/test starts it)";
    // An instance no other test asks about: a server killed at the end of
    // the wait may leave its entry behind.
    const int k = 13;
    const auto unset = [&] {
        pmap_unset(tlProgramNumber(k), TRALVIKVERS);
        pmap_unset(tlProgramNumber(k), TRALVIKVERS2);
    };
    unset();
    tl::BackgroundProgram server(
        kServer, {"-video", "demo3d:left@0.2", "-nodpy", "-serve", "-path",
                  std::string(TL_SOURCE_DIR) + "/data", "-instance", std::to_string(k)});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (current(k).frameNumber < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(current(k).frameNumber, 0) << "the server did not come up";
    tl::TempDir dir;
    const std::string live = "localhost:" + std::to_string(k), out = dir.path() + "/3d.jsonl";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"tl3d", {live, live, "--rig", "demo3d", "--silence", "60", "-o", out}},
        {"calibrate", {"calibrate", live, live, "--beta", "1", "--silence", "60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tl::BackgroundProgram program(kTl3d, c.args);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(program.running());
        // -1: still waiting a second after SIGTERM, and killed.
        EXPECT_NE(program.stop(), -1);
    }
    EXPECT_TRUE(tltest::readFile(out).empty() || tltest::readFile(out).back() == '\n');
    server.stop();
    unset();
}

TEST(TralvikInstance, OutOfRangeIsRefused) {
    tl::ProgramResult r = tl::runProgram(kServer,
                                         {"-instance", "300", "-video", "demo", "-nodpy", "-frames",
                                          "1", "-path", std::string(TL_SOURCE_DIR) + "/data"},
                                         "", 30);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("-instance <K>: \"300\" is not a whole number from 0 to 255"),
              std::string::npos)
        << r.err;
}

}  // namespace
