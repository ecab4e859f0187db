// tl3d calibrate on record files of the stereo demo: the rig it finds, the
// rig file tl3d then reads, and its answers to data and command lines that
// cannot give a rig.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tessrak/service/tlPersonJson.h"
#include "testsupport/RunProgram.h"
#include "tl3d/StereoRig.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

const std::string kTl3d = tl::builtProgram("tl3d/tl3d");

// What two perfect trackers would log on the stereo demo; `still` repeats
// frame `first` (the person standing still), `nobody` marks every part
// invalid.
void writeDemoLog(const std::string& path, int camera, int first, int count, bool still = false,
                  bool nobody = false) {
    std::ofstream out(path);
    for (int n = first; n < first + count; ++n) {
        tlPerson p = tltest::demoRecord(camera, still ? first : n, 3000);
        p.frameNumber = n;
        if (nobody) p.personExists = p.head.valid = p.leftHand.valid = p.rightHand.valid = 0;
        char buf[tlPersonJson::lineCapacity];
        out.write(buf, static_cast<std::streamsize>(tlPersonJson::format(buf, sizeof buf, p)));
    }
}

// The numbers of "key":[...] in a JSON line.
std::vector<double> numbers(const std::string& line, const std::string& key) {
    std::vector<double> out;
    const size_t at = line.find("\"" + key + "\":[");
    if (at == std::string::npos) return out;
    std::istringstream in(line.substr(at + key.size() + 4));
    double x;
    char sep = ',';
    while (sep == ',' && in >> x) {
        out.push_back(x);
        in >> sep;
    }
    return out;
}

// The number of "key":x in a JSON line, NaN when absent or null.
double number(const std::string& line, const std::string& key) {
    const size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return NAN;
    const char* start = line.c_str() + at + key.size() + 3;
    char* end = nullptr;
    const double x = std::strtod(start, &end);
    return end == start ? NAN : x;
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

class CalibrateProgram : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    tl::ProgramResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "calibrate");
        return tl::runProgram(kTl3d, args, "", 120);
    }
    tl::TempDir dir;
};

// Ten seconds of the demo person: the demo's rig, to the precision of the
// logged floats, and a rig file that tl3d reads.
TEST_F(CalibrateProgram, FindsTheDemoRig) {
    writeDemoLog(path("l.jsonl"), 0, 0, 300);
    writeDemoLog(path("r.jsonl"), 1, 0, 300);
    const vlDemo3dRig truth = vlDemo3dScene::rig();
    tl::ProgramResult r =
        run({path("l.jsonl"), path("r.jsonl"), "--hfov", std::to_string(truth.hfovDegrees),
             "--baseline", std::to_string(truth.baseline), "-o", path("self.rig")});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("\"status\":\"converged\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"points\":900"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"pairs\":300"), std::string::npos) << r.out;
    const std::vector<double> R = numbers(r.out, "R"), T = numbers(r.out, "T");
    ASSERT_EQ(R.size(), 9u) << r.out;
    ASSERT_EQ(T.size(), 3u) << r.out;
    // The angle of R^T Rtrue from its trace; T against the true T.
    double trace = 0, dot = 0, norm = 0, trueNorm = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) trace += R[3 * k + i] * truth.R[3 * k + i];
    for (int i = 0; i < 3; ++i) {
        dot += T[i] * truth.T[i];
        norm += T[i] * T[i];
        trueNorm += truth.T[i] * truth.T[i];
    }
    const double degrees = 180 / M_PI;
    EXPECT_LT(std::acos(std::min(1.0, (trace - 1) / 2)) * degrees, 0.05) << r.out;
    EXPECT_LT(std::acos(std::min(1.0, dot / std::sqrt(norm * trueNorm))) * degrees, 0.2) << r.out;
    EXPECT_NEAR(std::sqrt(norm), truth.baseline, 1e-9);
    // Both cameras turn in by the demo's toe-in.
    const size_t axis = r.out.find("\"axisAngle\":");
    ASSERT_NE(axis, std::string::npos) << r.out;
    EXPECT_NEAR(std::strtod(r.out.c_str() + axis + 12, nullptr), 2 * truth.toeInDegrees, 0.1)
        << r.out;
    // Perfect trackers leave only the logged floats' rounding: a tight bound
    // that still covers the error.
    const double rotationUncertainty = number(r.out, "rotationUncertainty");
    EXPECT_GT(rotationUncertainty, std::acos(std::min(1.0, (trace - 1) / 2)) * degrees) << r.out;
    EXPECT_LT(rotationUncertainty, 0.5) << r.out;
    EXPECT_GT(number(r.out, "directionUncertainty"), 0) << r.out;

    StereoRig rig;
    std::string why;
    ASSERT_EQ(rig.read(path("self.rig"), why), 0) << why;
    EXPECT_TRUE(rig.complete());
    tl::ProgramResult run3d = tl::runProgram(
        kTl3d, {path("l.jsonl"), path("r.jsonl"), "--rig", path("self.rig"), "-n", "3"}, "", 60);
    EXPECT_EQ(run3d.status, 0) << run3d.err;
}

// Two runs without pacing, started five seconds apart: their capture times
// never meet, but their records carry the source's own time, frame n being
// the scene's frame n in both, so they pair by number, all of them.
TEST_F(CalibrateProgram, UnpacedRunsPairByTheirFrames) {
    for (int camera = 0; camera < 2; ++camera) {
        std::ofstream out(path(camera ? "r.jsonl" : "l.jsonl"));
        for (int n = 0; n < 300; ++n) {
            tlPerson p = tltest::demoRecord(camera, n, 3000 + 5 * camera);
            p.timestampUsec = 400 * n;
            char buf[tlPersonJson::lineCapacity];
            std::string line(buf, tlPersonJson::format(buf, sizeof buf, p));
            line.insert(line.size() - 2, ",\"sourceTime\":" + std::to_string(n / 30.0));
            out << line;
        }
    }
    const vlDemo3dRig truth = vlDemo3dScene::rig();
    tl::ProgramResult r =
        run({path("l.jsonl"), path("r.jsonl"), "--hfov", std::to_string(truth.hfovDegrees),
             "--baseline", std::to_string(truth.baseline)});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("\"pairs\":300"), std::string::npos) << r.out;
}

// No correspondences at all (empty logs, nobody in view), too few, and a
// person who never moves (one depth per part: three points): "degenerate",
// status 1, no rig file.
TEST_F(CalibrateProgram, DegenerateDataWriteNoRig) {
    struct Case {
        const char* name;
        int count;
        bool still;
        bool nobody;
    };
    const Case cases[] = {{"empty", 0, false, false},
                          {"nobody", 30, false, true},
                          {"few", 2, false, false},
                          {"still", 100, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDemoLog(path("l.jsonl"), 0, 0, c.count, c.still, c.nobody);
        writeDemoLog(path("r.jsonl"), 1, 0, c.count, c.still, c.nobody);
        tl::ProgramResult r =
            run({path("l.jsonl"), path("r.jsonl"), "--beta", "1.1547", "-o", path("never.rig")});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find("\"status\":\"degenerate\""), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("no rig written"), std::string::npos) << r.err;
        EXPECT_FALSE(exists(path("never.rig")));
    }
}

// An accuracy the points cannot give: "uncertain", status 1, no rig file,
// the rig found and its uncertainty in the JSON line, and a message that
// says how much more movement would do.
TEST_F(CalibrateProgram, UncertainRigIsNotWritten) {
    writeDemoLog(path("l.jsonl"), 0, 0, 60);
    writeDemoLog(path("r.jsonl"), 1, 0, 60);
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--beta", "1.1547",
                               "--max-uncertainty", "1e-7", "-o", path("never.rig")});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("\"status\":\"uncertain\""), std::string::npos) << r.out;
    EXPECT_EQ(numbers(r.out, "R").size(), 9u) << r.out;
    EXPECT_GT(number(r.out, "rotationUncertainty"), 1e-7) << r.out;
    EXPECT_NE(r.err.find("uncertain: the rotation may be off by"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frame pairs; at this rate about"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no rig written"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(path("never.rig")));
}

TEST_F(CalibrateProgram, BadCommandLinesSayWhat) {
    writeDemoLog(path("l.jsonl"), 0, 0, 3);
    writeDemoLog(path("r.jsonl"), 1, 0, 3);
    const std::string l = path("l.jsonl"), rr = path("r.jsonl");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{l, rr}, "--hfov"},
        {{l, rr, "--hfov", "0"}, "--hfov must be"},
        {{l, rr, "--beta", "1", "--baseline", "-2"}, "--baseline must be positive"},
        {{l, "--beta", "1"}, "two inputs"},
        {{l, path("gone.jsonl"), "--beta", "1"}, "cannot open record file"},
        {{l, rr, "--beta", "1", "--frames", "x"}, "--frames must be"},
        {{l, rr, "--beta", "1", "--max-uncertainty", "0"}, "--max-uncertainty must be"},
        {{l, rr, "--beta", "1", "--max-uncertainty", "x"}, "--max-uncertainty must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        tl::ProgramResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    tl::ProgramResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tl3d calibrate"), std::string::npos);
}

}  // namespace
