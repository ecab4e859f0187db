// The tracker's own reports through the real server: a report met on every
// frame is printed at most once a second with how many times it came, so no
// repeat is lost from the count; -v prints every one. The clip is a person
// upside down (a large region low in the middle, a hand high on the left),
// which -init meets afresh on every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "testsupport/Y4mClip.h"

namespace {

const std::string kTralvik = tl::builtProgram("tessrak/tralvik");
const std::string kReport = "BlobMan: ERROR: init(): head is bullshit (fixing)";
const int kFrames = 40;

// 640 x 480 in 4:4:4 (320 x 240 tracked): three discs of skin on grey, at
// tracked (140, 40) and (290, 150) radius 12, and (160, 180) radius 30.
std::string writeClip(const std::string& path) {
    const int w = 640, h = 480;
    std::vector<unsigned char> y(w * h, 100), u(w * h, 150), v(w * h, 100);
    const int discs[3][3] = {{140, 40, 12}, {160, 180, 30}, {290, 150, 12}};
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            for (const auto& d : discs) {
                const int du = c / 2 - d[0], dv = r / 2 - d[1];
                if (du * du + dv * dv > d[2] * d[2]) continue;
                const int i = r * w + c;
                y[i] = 140, u[i] = 105, v[i] = 150;
            }
    return tl::writeY4m444(path, w, h, 25, y, u, v, kFrames);
}

// How often the report came: once for a line with its text alone, as many
// times as a line says it stands for otherwise; and how many lines carried it.
struct Count {
    long times = 0;
    long lines = 0;
};

Count countReports(const std::string& err) {
    Count n;
    std::istringstream is(err);
    std::string line;
    while (std::getline(is, line)) {
        if (line.compare(0, kReport.size(), kReport) != 0) continue;
        ++n.lines;
        const std::string rest = line.substr(kReport.size());
        if (rest.empty()) {
            ++n.times;
            continue;
        }
        long times = 0;
        char tail[64] = {};
        // An unreadable suffix counts as no line with the report.
        if (std::sscanf(rest.c_str(), " (%ld times since last printed%63[)]", &times, tail) != 2)
            return Count{-1, -1};
        n.times += times;
    }
    return n;
}

class Diagnostics : public testing::Test {
  protected:
    tl::ProgramResult run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {
            "-path", std::string(TL_SOURCE_DIR) + "/data", "-video", clip_, "-nodpy", "-init"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tl::runProgram(kTralvik, args, "", 120);
    }
    tl::TempDir dir_;
    std::string clip_ = writeClip(dir_.path() + "/upside-down.y4m");
};

TEST_F(Diagnostics, ARepeatedReportIsPrintedOnceASecondWithItsCount) {
    const tl::ProgramResult r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    const Count n = countReports(r.err);
    EXPECT_EQ(n.times, kFrames) << r.err;
    // Forty frames take well under a second each, even under the sanitizers.
    EXPECT_GE(n.lines, 2) << r.err;
    EXPECT_LE(n.lines, kFrames / 4) << r.err;
}

TEST_F(Diagnostics, VerbosePrintsEveryReport) {
    const tl::ProgramResult r = run({"-v"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Count n = countReports(r.err);
    EXPECT_EQ(n.times, kFrames);
    EXPECT_EQ(n.lines, kFrames);
}

}  // namespace
