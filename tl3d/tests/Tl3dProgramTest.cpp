// The tl3d program on record files: what it writes, and what it says and
// returns for each kind of bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "tessrak/service/tlPersonJson.h"
#include "testsupport/RunProgram.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

// The built tl3d program is run on a left and a right record log made from the demo scene, and its
// status, output and messages are checked. writeDemoLog and writeLog turn scene frames into JSON
// lines; smoothing reads the result lines back and measures them against the scene's truth for the
// same frame number. The fixture holds the directory for a test's files. Logs must be complete
// before the program starts, which the writers ensure by closing their streams on return.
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

// How a log other than the paced one of writeDemoLog is written: frame
// numbers counted from `numberFrom` instead of the scene frame's; capture
// times a processing time apart (0.4 ms, a run without pacing); each line
// with the source's own time.
struct LogForm {
    // Any negative value keeps the scene's frame number; 0 is a real starting number, so it cannot
    // serve as the "off" value.
    long numberFrom = -1;
    bool unpaced = false;
    bool sourceTime = false;
};

// Only the labels change: the picture positions still come from scene frame n. With first 17 and
// numberFrom 0, scene frame 20 is written as frame 3.
void writeLog(const std::string& path, int camera, int first, int count, const LogForm& form) {
    std::ofstream out(path);
    for (int n = first; n < first + count; ++n) {
        tlPerson p = tltest::demoRecord(camera, n, 2000);
        if (form.numberFrom >= 0) p.frameNumber = static_cast<int32_t>(form.numberFrom + n - first);
        if (form.unpaced) {
            p.timestampSec = 2000;
            // Microseconds within one fixed second, with no carry: 150 records reach 149 * 400 =
            // 59600, and the field would pass 999999 from 2501 records on.
            p.timestampUsec = 400 * (n - first);
        }
        char buf[tlPersonJson::lineCapacity];
        std::string line(buf, tlPersonJson::format(buf, sizeof buf, p));
        // The line ends in a closing brace and a newline, so two characters from the end is just
        // inside the JSON object. The time follows the scene frame at 30 per second, whatever the
        // record's number or capture time says.
        if (form.sourceTime)
            line.insert(line.size() - 2, ",\"sourceTime\":" + std::to_string(n / 30.0));
        out << line;
    }
}

// The largest smoothed speed and the median distance of the smoothed
// positions from the truth over distance, of tl3d's lines.
struct Smoothing {
    // Both figures stay 0 on text without a valid part, so an upper bound alone would pass on
    // empty output; the callers count the lines as well.
    double maxSpeed = 0;
    double medianError = 0;
};

Smoothing smoothing(const std::string& text) {
    Smoothing s;
    std::vector<double> errors;
    std::istringstream lines(text);
    static const char* const parts[3] = {"head", "leftHand", "rightHand"};
    for (std::string line; std::getline(lines, line);) {
        // The number is the left record's, and it picks the truth to compare with. The left log
        // must therefore keep the scene's own frame numbers; only a right log may be renumbered.
        const int frame = std::stoi(line.substr(line.find("\"frameNumber\":") + 14));
        const vlDemo3dTruth t = vlDemo3dScene::truth(frame);
        for (int k = 0; k < 3; ++k) {
            const size_t at = line.find(std::string("\"") + parts[k] + "\":{\"valid\":1");
            // An invalid part has null in place of its coordinates, which sscanf could not read.
            // The searches below start at this part's position so that they find its own numbers
            // and not an earlier part's.
            if (at == std::string::npos) continue;
            double x[3], v[3];
            std::sscanf(line.c_str() + line.find("\"x\":", at), "\"x\":%lf,\"y\":%lf,\"z\":%lf",
                        &x[0], &x[1], &x[2]);
            std::sscanf(line.c_str() + line.find("\"velocity\":[", at), "\"velocity\":[%lf,%lf,%lf",
                        &v[0], &v[1], &v[2]);
            s.maxSpeed = std::max(s.maxSpeed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            const double* truth = t.left[k];
            // Dividing by the distance from the left camera makes the error a fraction: 0.02 m off
            // at 2 m counts as 0.01.
            errors.push_back(std::hypot(x[0] - truth[0], x[1] - truth[1], x[2] - truth[2]) /
                             std::hypot(truth[0], truth[1], truth[2]));
        }
    }
    if (!errors.empty()) {
        // Only the middle element needs its sorted place. For an even count this takes the upper
        // of the two middle values, such as the third smallest of four. Without the check for
        // empty, the index would lie outside the vector.
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        s.medianError = errors[errors.size() / 2];
    }
    return s;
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
        // The measured array is compared here, not the smoothed x, y and z, which is what allows a
        // tolerance of 1e-5. The 12 skipped below is the length of the searched text.
        const size_t at = line.find("\"measured\":[", m);
        std::istringstream xyz(line.substr(at + 12));
        double x, y, z;
        char comma;
        xyz >> x >> comma >> y >> comma >> z;
        // The line count doubles as the frame number: both logs start at frame 0 and hold every
        // frame, so line n must be pair n.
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
    // R and T are sound but no beta is given, so the run must ask for --hfov.
    std::ofstream(path("nobeta.rig")) << "R 1 0 0 0 1 0 0 0 1\nT -0.3 0 0\n";
    // 1e300 squared overflows a double and 1e-300 squared underflows to zero, so both strain a
    // length computed from squares. The skewed matrix has determinant 1, yet its first two rows
    // have a dot product of 0.1, so a determinant test alone would accept it.
    const struct {
        const char* name;
        const char* text;
    } rigs[] = {
        {"zero.rig", "beta 1\nR 1 0 0 0 1 0 0 0 1\nT 0 0 0\n"},
        {"huge.rig", "beta 1\nR 1 0 0 0 1 0 0 0 1\nT 1e300 0 0\n"},
        {"tiny.rig", "beta 1\nR 1 0 0 0 1 0 0 0 1\nT 1e-300 0 0\n"},
        {"skew.rig", "beta 1\nR 1 0.1 0 0 1 0 0 0 1\nT -0.3 0 0\n"},
    };
    for (const auto& rig : rigs) std::ofstream(path(rig.name)) << rig.text;
    const std::string l = path("l.jsonl"), rr = path("r.jsonl");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each row carries one fault, with the other arguments usable, so that the message can be tied
    // to it. A directory needs its own row because on Linux it can be opened for reading and fails
    // only at the first read.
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
        {{l, rr, "--rig", path("zero.rig")}, "line 3: T is zero"},
        {{l, rr, "--rig", path("huge.rig")}, "line 3: T is too long"},
        {{l, rr, "--rig", path("tiny.rig")}, "line 3: T is zero (or too short"},
        {{l, rr, "--rig", path("skew.rig")}, "line 2: R is not a rotation"},
        {{l, dir.path(), "--rig", "demo3d"}, "is a directory"},
        {{l, rr, "--rig", "demo3d", "--rate", "0"}, "--rate must be"},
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
        // The whole text is copied before the same path is opened for writing below, since that
        // opening empties the file.
        const std::string text = s.str();
        size_t cut = 0;
        for (int k = 0; k < 19; ++k) cut = text.find('\n', cut) + 1;
        std::ofstream(path("r.jsonl")) << text.substr(0, cut + 100);
    }
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("l.jsonl, line 11: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("r.jsonl, line 20: "), std::string::npos) << r.err;
    // The broken left line was an extra one, so no left frame is lost and the right log's 19 whole
    // records set the number of pairs.
    EXPECT_EQ(lineCount(r.out), 19u) << r.err;
}

TEST_F(Tl3dProgram, StreamsThatNeverMeetSaySo) {
    writeDemoLog(path("l.jsonl"), 0, 0, 10);
    writeDemoLog(path("r.jsonl"), 1, 500, 10);
    struct Case {
        const char* pair;
        const char* message;
    };
    // The left stream is behind throughout, so it is read to its end while the right one waits at
    // its first record; hence "500 .. 500". An empty pair leaves the option out and tests the
    // default, pairing by capture time.
    const Case cases[] = {
        {"number",
         "never met: no frame number in common (frames read: left 0 .. 9, right 500 .. "
         "500)"},
        {"",
         "never met: no capture times within half a frame (frames read: left 0 .. 9, right "
         "500 .. 500)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        std::vector<std::string> args = {path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"};
        if (*c.pair) args.insert(args.end(), {"--pair", c.pair});
        tl::ProgramResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// Records written without pacing lie 0.4 ms apart: smoothed on that, the
// track flies off at tens of metres per second. With the source's own time,
// or on frame number / rate after a word that the times are not the
// frames', it stays with the truth.
TEST_F(Tl3dProgram, UnpacedRecordsAreSmoothedOnTheirOwnTime) {
    struct Case {
        const char* name;
        bool sourceTime;
        const char* note;
    };
    // At 0.4 ms instead of 33.3 ms between frames, a hand moving at 0.5 m/s would seem about 83
    // times faster, some 42 m/s, far over the limit checked below. The paced case is the control:
    // it must not bring up the note.
    const Case cases[] = {
        {"source time", true, nullptr},
        {"frame numbers", false, "these records were not paced"},
        {"paced", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogForm form;
        form.unpaced = std::string(c.name) != "paced";
        form.sourceTime = c.sourceTime;
        writeLog(path("l.jsonl"), 0, 0, 150, form);
        writeLog(path("r.jsonl"), 1, 0, 150, form);
        tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lineCount(r.out), 150u);
        if (c.note)
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err.find("not paced"), std::string::npos) << r.err;
        const Smoothing s = smoothing(r.out);
        // The demo's hands move at well under a metre per second.
        EXPECT_LT(s.maxSpeed, 1.5) << r.err;
        EXPECT_LT(s.medianError, 0.01);
    }
}

// Two paced servers started at different moments: the right one's frame 0
// is the left one's frame 17. Paired by capture time, each left frame meets
// the right record of its moment, and the summary says how many and how far
// apart.
TEST_F(Tl3dProgram, PacedRecordsStartedApartArePairedByTime) {
    writeDemoLog(path("l.jsonl"), 0, 0, 120);
    LogForm late;
    late.numberFrom = 0;
    // Scene frames 17 to 119 become right frames 0 to 102 but keep their capture times. Left
    // frames 0 to 16 have no partner, which leaves 103 pairs.
    writeLog(path("r.jsonl"), 1, 17, 103, late);
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", "demo3d"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("frame numbers do not start together"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("103 frame pairs paired by capture time, "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ms at most"), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        const int left = std::stoi(line.substr(line.find("\"frameNumber\":") + 14));
        const int right = std::stoi(line.substr(line.find("\"rightFrameNumber\":") + 19));
        EXPECT_EQ(left, right + 17) << line;
    }
    EXPECT_EQ(n, 103);
    EXPECT_LT(smoothing(r.out).medianError, 0.01);
}

TEST_F(Tl3dProgram, DemoTruthPrintsARigTl3dReads) {
    tl::ProgramResult rig = run({"demo-truth", "--rig"});
    ASSERT_EQ(rig.status, 0) << rig.err;
    std::ofstream(path("demo.rig")) << rig.out;
    writeDemoLog(path("l.jsonl"), 0, 0, 3);
    writeDemoLog(path("r.jsonl"), 1, 0, 3);
    // No --hfov is passed, so the printed rig must carry its beta values as well as R and T.
    tl::ProgramResult r = run({path("l.jsonl"), path("r.jsonl"), "--rig", path("demo.rig")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lineCount(r.out), 3u);
    tl::ProgramResult truth = run({"demo-truth", "-n", "2", "--first", "5"});
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(truth.out.rfind("{\"frame\":5,\"head\":[", 0), 0u) << truth.out;
    EXPECT_EQ(lineCount(truth.out), 2u);
}

}  // namespace
