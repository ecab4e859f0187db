// The frame loop through the real server on the demo scene: the results log
// holds one line per frame, and the processing options decide what it says.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "testsupport/SmallDisk.h"

namespace {

// Runs the real server as a separate process on the demo scene and judges it by its exit status,
// its error text and the JSON lines it logs. Fixture tests go through run, which supplies the
// shared options and a log path of the test's own, then through readLog, which reduces the file to
// its lines and two counters. The parameterised suite reuses that path with processing switched
// off. The two stand-alone tests choose their own log paths so that opening or writing the log
// fails.
const std::string kTralvik = tl::builtProgram("tessrak/tralvik");

struct Log {
    std::vector<std::string> lines;
    int validHeads = 0;
    int withPerson = 0;
};

// Matches exact text, so a space after a colon or another member ahead of "valid" in "head" would
// leave the counters at 0. A file that cannot be opened gives an empty Log, not an error, which is
// why callers check the line count.
Log readLog(const std::string& path) {
    Log log;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"head\":{\"valid\":1,") != std::string::npos) ++log.validHeads;
        if (line.find("\"personExists\":1,") != std::string::npos) ++log.withPerson;
        log.lines.push_back(line);
    }
    return log;
}

class TralvikLoop : public testing::Test {
  protected:
    // Takes args by value so the shared options can go in front: {"-frames", "20"} ends up after
    // -record and its path.
    tl::ProgramResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-path", std::string(TL_SOURCE_DIR) + "/data", "-video", "demo",
                                   "-nodpy", "-record", path});
        return tl::runProgram(kTralvik, args, "", 120);
    }
    void TearDown() override { std::remove(path.c_str()); }

    // A parameterised test's name contains a slash, which would be read as a directory:
    // "PublishesOnlyInvalidRecords/noproc" becomes "PublishesOnlyInvalidRecords_noproc". The
    // suite's name is not part of the path, so tests on this fixture need distinct names.
    static std::string logPath() {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        return std::string(TL_BINARY_DIR) + "/loop_tralvik_" + name + ".jsonl";
    }

    // Initialised while the fixture is constructed for a test, when current_test_info() is already
    // set.
    const std::string path = logPath();
};

TEST_F(TralvikLoop, WritesOneLinePerFrameInOrder) {
    const tl::ProgramResult r = run({"-frames", "300"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Log log = readLog(path);
    ASSERT_EQ(log.lines.size(), 300u);
    for (std::size_t n = 0; n < log.lines.size(); ++n) {
        const std::string& l = log.lines[n];
        const std::string head = "{\"frameNumber\":" + std::to_string(n) + ",\"timestampSec\":";
        // rfind from position 0 can match only at the start of the line.
        ASSERT_EQ(l.rfind(head, 0), 0u) << l;
        EXPECT_NE(l.find(",\"timestampUsec\":"), std::string::npos);
        EXPECT_NE(l.find(",\"personExists\":"), std::string::npos);
        for (const char* part : {"leftHand", "rightHand", "head"})
            EXPECT_NE(l.find(std::string(",\"") + part + "\":{\"valid\":"), std::string::npos);
        // The tracked frame's size: the demo's 640 x 480 at the capture's zoom
        // 2; then the unpaced demo's own time of the frame.
        EXPECT_NE(l.find(",\"width\":320,\"height\":240,\"sourceTime\":"), std::string::npos) << l;
        EXPECT_EQ(l.back(), '}');
    }
    // The demo person is tracked on most frames.
    EXPECT_GT(log.validHeads, 250);
    EXPECT_EQ(log.withPerson, 300);
}

TEST_F(TralvikLoop, InitialiseOnlyModePublishesEveryFoundPerson) {
    const tl::ProgramResult r = run({"-frames", "20", "-init"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Log log = readLog(path);
    EXPECT_EQ(log.lines.size(), 20u);
    EXPECT_GT(log.validHeads, 15);
}

struct Unprocessed {
    const char* name;
    std::vector<std::string> args;
};

class TralvikUnprocessed : public TralvikLoop, public testing::WithParamInterface<Unprocessed> {};

// Without processing no frame has a result, also in initialise-only mode,
// whose parts were never grown.
TEST_P(TralvikUnprocessed, PublishesOnlyInvalidRecords) {
    std::vector<std::string> args = {"-frames", "10"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const tl::ProgramResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Log log = readLog(path);
    EXPECT_EQ(log.lines.size(), 10u);
    EXPECT_EQ(log.validHeads, 0);
    EXPECT_EQ(log.withPerson, 0);
    // Covers the hands too; validHeads counts only the head.
    for (const std::string& l : log.lines) EXPECT_EQ(l.find("\"valid\":1"), std::string::npos) << l;
}

INSTANTIATE_TEST_SUITE_P(Loop, TralvikUnprocessed,
                         testing::Values(Unprocessed{"noproc", {"-noproc"}},
                                         Unprocessed{"init_noproc", {"-init", "-noproc"}}),
                         [](const testing::TestParamInfo<Unprocessed>& i) {
                             // Becomes part of the test name, where googletest accepts only
                             // letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST(TralvikLoopRecord, UnwritableLogEndsWithAReason) {
    const tl::ProgramResult r =
        tl::runProgram(kTralvik, {"-path", std::string(TL_SOURCE_DIR) + "/data", "-video", "demo",
                                  "-nodpy", "-frames", "5", "-record", "/nonexistent-dir/x.jsonl"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open record file \"/nonexistent-dir/x.jsonl\""), std::string::npos)
        << r.err;
}

// A disk that fills mid-run: the run goes on to its end and then fails, the
// log holds only whole lines, frames in order from the first.
TEST(TralvikLoopRecord, FullDiskKeepsWholeLinesAndFailsAtTheEnd) {
    tl::SmallDisk dir;
    if (!dir.ok()) GTEST_SKIP() << "a small tmpfs needs root";
    const std::string path = dir.path() + "/log.jsonl";
    const tl::ProgramResult r =
        tl::runProgram(kTralvik, {"-path", std::string(TL_SOURCE_DIR) + "/data", "-video", "demo",
                                  "-nodpy", "-frames", "60", "-record", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write record file \"" + path + "\": No space left on device"),
              std::string::npos)
        << r.err;
    // Read as raw text because getline drops the newline, so readLog cannot tell a complete last
    // line from a cut one.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const Log log = readLog(path);
    // Fewer lines than the 60 frames asked for shows that the disk filled before the run ended.
    ASSERT_LT(log.lines.size(), 60u);
    for (std::size_t n = 0; n < log.lines.size(); ++n) {
        // The comma after the number keeps frame 1 from matching a line for frame 10.
        EXPECT_EQ(log.lines[n].rfind("{\"frameNumber\":" + std::to_string(n) + ",", 0), 0u);
        EXPECT_EQ(log.lines[n].back(), '}');
    }
}

}  // namespace
