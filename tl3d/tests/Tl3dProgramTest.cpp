// The tl3d program on record files: what it writes, and what it says and
// returns for each kind of bad input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tessrak/service/tlPersonJson.h"
#include "testsupport/RunProgram.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

const std::string kTl3d = tl::builtProgram("tl3d/tl3d");

// The results log two perfect trackers would write on the stereo demo.
void writeDemoLog(const std::string& path, int camera, int first, int count,
                  const std::string& extraLine = "", int extraAfter = -1) {
    std::ofstream out(path);
    for (int n = first; n < first + count; ++n) {
        const tlPerson p = tltest::demoRecord(camera, n, 2000);
        char buf[tlPersonJson::lineCapacity];
        out.write(buf, static_cast<std::streamsize>(tlPersonJson::format(buf, sizeof buf, p)));
        if (n - first == extraAfter) out << extraLine;
    }
}

size_t lineCount(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class Tl3dProgram : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    tl::ProgramResult run(const std::vector<std::string>& args) {
        return tl::runProgram(kTl3d, args, "", 60);
    }
    tl::TempDir dir;
};

TEST_F(Tl3dProgram, RecordFilesGiveOneLinePerFramePairNearTheTruth) {
    writeDemoLog(path("l.jsonl"), 0, 0, 20);
    writeDemoLog(path("r.jsonl"), 1, 0, 20);
    tl::ProgramResult r =
        run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d", "-o", path("out.jsonl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("20 frame pairs"), std::string::npos) << r.err;
    std::ifstream in(path("out.jsonl"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const size_t m = line.find("\"head\":{\"valid\":1");
        ASSERT_NE(m, std::string::npos) << line;
        const size_t at = line.find("\"measured\":[", m);
        std::istringstream xyz(line.substr(at + 12));
        double x, y, z;
        char comma;
        xyz >> x >> comma >> y >> comma >> z;
        const vlDemo3dTruth t = vlDemo3dScene::truth(n);
        EXPECT_NEAR(x, t.left[0][0], 1e-5);
        EXPECT_NEAR(y, t.left[0][1], 1e-5);
        EXPECT_NEAR(z, t.left[0][2], 1e-5);
        ++n;
    }
    EXPECT_EQ(n, 20);
}

// Start-up faults: a message naming the fault and status 1, nothing written.
TEST_F(Tl3dProgram, StartUpFaultsSayWhatAndExitOne) {
    writeDemoLog(path("l.jsonl"), 0, 0, 5);
    writeDemoLog(path("r.jsonl"), 1, 0, 5);
    std::ofstream(path("bad.rig")) << "R 1 0 0 0 1 0 0 0 1\nT 0.3 0\n";
    std::ofstream(path("nobeta.rig")) << "R 1 0 0 0 1 0 0 0 1\nT -0.3 0 0\n";
    const std::string l = path("l.jsonl"), rr = path("r.jsonl");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{l, rr, "--rig", path("missing.rig"), "--hfov", "60"}, "cannot open rig file"},
        {{l, rr, "--rig", path("bad.rig"), "--hfov", "60"}, "line 2: T needs 3 numbers"},
        {{l, rr, "--rig", path("nobeta.rig")}, "--hfov"},
        {{l, rr, "--hfov", "60"}, "--rig"},
        {{l, path("gone.jsonl"), "--rig", "demo3d"}, "cannot open record file"},
        {{l, rr, "--rig", "demo3d", "--hfov", "200"}, "--hfov must be"},
        {{l, "--rig", "demo3d"}, "two inputs"},
        {{l, rr, "--rig", "demo3d", "-o", path("no/such/dir/out")}, "cannot create output"},
        {{l, "localhost:999", "--rig", "demo3d"}, "instance number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        tl::ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Broken lines and a file cut short: each named, the good frames written,
// status 0.
TEST_F(Tl3dProgram, BrokenLinesAreReportedAndSkipped) {
    writeDemoLog(path("l.jsonl"), 0, 0, 30, "{\"frameNumber\":7,\"timesta\n", 9);
    writeDemoLog(path("r.jsonl"), 1, 0, 30);
    // The right log ends early, inside a line.
    {
        std::ifstream in(path("r.jsonl"));
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        size_t cut = 0;
        for (int k = 0; k < 19; ++k) cut = text.find('\n', cut) + 1;
        std::ofstream(path("r.jsonl")) << text.substr(0, cut + 100);
    }
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("l.jsonl, line 11: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("r.jsonl, line 20: "), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.out), 19u) << r.err;
}

TEST_F(Tl3dProgram, StreamsThatNeverMeetSaySo) {
    writeDemoLog(path("l.jsonl"), 0, 0, 10);
    writeDemoLog(path("r.jsonl"), 1, 500, 10);
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("never met: no frame number in common (frames read: left 0 .. 9, "
                         "right 500 .. 500)"),
              std::string::npos)
        << r.err;
}

TEST_F(Tl3dProgram, DemoTruthPrintsARigTl3dReads) {
    tl::ProgramResult rig = run({"demo-truth", "--rig"});
    ASSERT_EQ(rig.status, 0) << rig.err;
    std::ofstream(path("demo.rig")) << rig.out;
    writeDemoLog(path("l.jsonl"), 0, 0, 3);
    writeDemoLog(path("r.jsonl"), 1, 0, 3);
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", path("demo.rig")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lineCount(r.out), 3u);
    tl::ProgramResult truth = run({"demo-truth", "-n", "2", "--first", "5"});
    EXPECT_EQ(truth.out.rfind("{\"frame\":5,\"head\":[", 0), 0u) << truth.out;
    EXPECT_EQ(lineCount(truth.out), 2u);
}

}  // namespace
