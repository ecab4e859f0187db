// tralvik -auto as a user runs it: no model file, no box, no other option.
// The clips come from the evaluation set's generator at test time, with the
// truth of every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"

namespace {

// A hand of a record or of the truth, in tracked pixels.
struct Hand {
    int valid = 0;
    double u = 0, v = 0;
};

// One frame of a record (the head in tracked pixels) or of the truth.
struct Head {
    int personExists = 0;
    int anyValid = 0;
    int valid = 0;
    double u = 0, v = 0;
    double sec = 0;
    // The left hand, then the right.
    Hand hands[2];
};

double numberAfter(const std::string& line, const std::string& key, size_t from = 0) {
    size_t at = line.find(key, from);
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size());
}

std::vector<Head> readRecords(const std::string& path) {
    std::vector<Head> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Head h;
        h.personExists = int(numberAfter(line, "\"personExists\":"));
        size_t head = line.find("\"head\":{");
        h.valid = int(numberAfter(line, "\"valid\":", head));
        for (const char* part : {"\"head\":{", "\"leftHand\":{", "\"rightHand\":{"})
            h.anyValid |= int(numberAfter(line, "\"valid\":", line.find(part)));
        // Records hold the centre about the picture's middle in picture widths.
        h.u = numberAfter(line, "\"u\":", head) * 320 + 160;
        h.v = numberAfter(line, "\"v\":", head) * 320 + 120;
        for (int k = 0; k < 2; k++) {
            size_t at = line.find(k ? "\"rightHand\":{" : "\"leftHand\":{");
            h.hands[k].valid = int(numberAfter(line, "\"valid\":", at));
            h.hands[k].u = numberAfter(line, "\"u\":", at) * 320 + 160;
            h.hands[k].v = numberAfter(line, "\"v\":", at) * 320 + 120;
        }
        h.sec =
            numberAfter(line, "\"timestampSec\":") + 1e-6 * numberAfter(line, "\"timestampUsec\":");
        out.push_back(h);
    }
    return out;
}

// The head's truth per frame: valid when it shows, personExists 0 with
// nobody in the picture.
std::vector<Head> readTruth(const std::string& path) {
    std::vector<Head> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Head h;
        h.personExists = line.find("\"nobody\": false") != std::string::npos;
        size_t head = line.find("\"parts\": [{");
        size_t end = line.find('}', head);
        h.u = numberAfter(line, "\"u\": ", head);
        h.v = numberAfter(line, "\"v\": ", head);
        h.valid = line.find("\"visible\": true", head) < end;
        for (Hand& hand : h.hands) {
            size_t at = end + 1;
            end = line.find('}', at);
            hand.u = numberAfter(line, "\"u\": ", at);
            hand.v = numberAfter(line, "\"v\": ", at);
            hand.valid = line.find("\"visible\": true", at) < end;
        }
        out.push_back(h);
    }
    return out;
}

// A clip of the generator: (seed, index) as the evaluation set draws them.
std::string makeClip(const tl::TempDir& dir, long seed, long index, int frames) {
    char code[512];
    std::snprintf(code, sizeof code,
                  "import sys; sys.path.insert(0, '%s/eval'); import scenegen; "
                  "scenegen.write_clip(%ld, %ld, '%s/clip', %d)",
                  TL_SOURCE_DIR, seed, index, dir.path().c_str(), frames);
    tl::ProgramResult r = tl::runProgram("/usr/bin/python3", {"-c", code}, "", 300);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.path() + "/clip";
}

struct AutoRun {
    tl::ProgramResult result;
    std::vector<Head> records;
};

// tralvik -auto on source, with an empty folder for its model file.
AutoRun runAuto(const tl::TempDir& dir, const std::string& source,
                std::vector<std::string> more = {}) {
    AutoRun run;
    std::vector<std::string> args = {"-auto",  "-nodpy", "-path",   dir.path(),
                                     "-video", source,   "-record", dir.path() + "/records.jsonl"};
    args.insert(args.end(), more.begin(), more.end());
    run.result = tl::runProgram(tl::builtProgram("tessrak/tralvik"), args, "", 300);
    run.records = readRecords(dir.path() + "/records.jsonl");
    return run;
}

double distance(const Head& a, const Head& b) { return std::hypot(a.u - b.u, a.v - b.v); }

// tralvik -auto on development clip `index` of the evaluation set, with the
// clip's truth beside the records.
struct DevRun : AutoRun {
    std::vector<Head> truth;
};
DevRun runOnDevClip(const tl::TempDir& dir, long index, int frames,
                    std::vector<std::string> more = {}) {
    std::string clip = makeClip(dir, 1001, index, frames);
    DevRun run;
    static_cast<AutoRun&>(run) = runAuto(dir, clip + "/clip.mp4", more);
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    run.truth = readTruth(clip + "/truth.jsonl");
    EXPECT_EQ(run.records.size(), run.truth.size());
    return run;
}

TEST(AutoMode, FindsThePersonAndPublishesTheHead) {
    tl::TempDir dir;
    // The evaluation set's development clip 32: a person sitting still in a
    // room with furniture and wood.
    std::string clip = makeClip(dir, 1001, 32, 90);
    AutoRun run = runAuto(dir, clip + "/clip.mp4");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_NE(run.result.err.find("tralvik: face at"), std::string::npos) << run.result.err;
    std::vector<Head> truth = readTruth(clip + "/truth.jsonl");
    ASSERT_EQ(run.records.size(), truth.size());
    size_t first = 0;
    while (first < run.records.size() && !run.records[first].valid) first++;
    // Looking costs a detection and its answer a few frames later.
    EXPECT_LE(first, 10u);
    int near = 0, frames = 0;
    for (size_t n = first; n < truth.size(); n++) {
        if (!truth[n].valid) continue;
        frames++;
        near += run.records[n].valid && distance(run.records[n], truth[n]) <= 10;
    }
    EXPECT_GE(near, 0.95 * frames) << near << " of " << frames;
}

TEST(AutoMode, SaysNobodyInAnEmptyRoom) {
    tl::TempDir dir;
    // The evaluation set's development clip 17: an empty room with a wooden
    // wall, skin-coloured all over.
    std::string clip = makeClip(dir, 1001, 17, 150);
    AutoRun run = runAuto(dir, clip + "/clip.mp4");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.records.size(), 150u);
    int nobody = 0;
    for (const Head& h : run.records) nobody += !h.personExists && !h.anyValid;
    EXPECT_GE(nobody, 0.99 * run.records.size());
}

TEST(AutoMode, KeepsTheHeadOnThePersonBeforeAPortrait) {
    tl::TempDir dir;
    // Development clip 23: a person sitting still, a framed face on the wall
    // half the person's size, both found by the detector.
    DevRun run = runOnDevClip(dir, 23, 150);
    ASSERT_EQ(run.records.size(), run.truth.size());
    int published = 0, onPerson = 0;
    for (size_t n = 0; n < run.truth.size(); n++) {
        if (!run.records[n].valid) continue;
        published++;
        onPerson += distance(run.records[n], run.truth[n]) <= 10;
    }
    EXPECT_GE(published, 120);
    EXPECT_EQ(onPerson, published);
}

// A face on the wall found first (it is larger than the person's, further
// back): about the person hands move, about the picture nothing does, and
// the person takes the head over.
TEST(AutoMode, TakesTheHeadFromAPortraitFoundFirst) {
    tl::TempDir dir;
    // Development clip 13: a person 2 m away whose hand leaves the picture
    // and comes back, a framed face on the wall beside them.
    DevRun run = runOnDevClip(dir, 13, 150, {"-v"});
    ASSERT_EQ(run.records.size(), run.truth.size());
    EXPECT_NE(run.result.err.find("a livelier face"), std::string::npos) << run.result.err;
    int onPerson = 0;
    for (size_t n = 90; n < run.truth.size(); n++)
        onPerson += run.records[n].valid && distance(run.records[n], run.truth[n]) <= 10;
    EXPECT_GE(onPerson, 57) << "of the last 60 frames";
}

// Within 10 px of the truth on frames [from, to), per hand (left, right).
void handsNear(const DevRun& run, size_t from, size_t to, int near[2]) {
    near[0] = near[1] = 0;
    for (size_t n = from; n < to && n < run.truth.size(); n++)
        for (int k = 0; k < 2; k++) {
            const Hand& got = run.records[n].hands[k];
            const Hand& want = run.truth[n].hands[k];
            near[k] += got.valid && std::hypot(got.u - want.u, got.v - want.v) <= 10;
        }
}

// Hands before a circuit board of tan parts, the skin's colour: still,
// the board is learnt as the room and the hands stay off it.
TEST(AutoMode, KeepsTheHandsOffAStillBoardOfTheSkinsColour) {
    tl::TempDir dir;
    // Development clip 63: waving before a circuit board, a portrait on it.
    DevRun run = runOnDevClip(dir, 63, 150);
    ASSERT_EQ(run.records.size(), run.truth.size());
    int near[2];
    handsNear(run, 40, run.truth.size(), near);
    for (int k = 0; k < 2; k++) EXPECT_GE(near[k], 100) << (k ? "right" : "left") << " of 110";
}

// Hands that touched in front of the body at the start: the one followed
// out of the contact went on with the other's name. Once they are apart,
// each has its own name on its own side of the face.
TEST(AutoMode, NamesTheHandsBySideAfterTheyPart) {
    tl::TempDir dir;
    // Development clip 56: hands meeting and parting, a second person and
    // an orange behind.
    DevRun run = runOnDevClip(dir, 56, 150);
    ASSERT_EQ(run.records.size(), run.truth.size());
    int near[2];
    handsNear(run, 75, 130, near);
    for (int k = 0; k < 2; k++) EXPECT_GE(near[k], 50) << (k ? "right" : "left") << " of 55";
}

TEST(AutoMode, DetectorNeverHoldsUpThePacedLoop) {
    tl::TempDir dir;
    // 300 frames paced at 30 a second. A whole-picture detection costs some
    // 45 ms of CPU and runs every tenth frame or so; run on the loop, it
    // would stretch one interval in ten past two periods. A busy machine
    // (the suite runs beside it) may stretch the odd one.
    AutoRun run = runAuto(dir, "demo@30", {"-frames", "300"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.records.size(), 300u);
    std::vector<double> gaps;
    for (size_t n = 1; n < run.records.size(); n++)
        gaps.push_back(1000 * (run.records[n].sec - run.records[n - 1].sec));
    std::sort(gaps.begin(), gaps.end());
    const double period = 1000.0 / 30;
    const auto late =
        std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g > 2 * period; });
    EXPECT_LE(late, 6) << "longest " << gaps.back() << " ms";
    EXPECT_NEAR(gaps[gaps.size() / 2], period, 3);
}

TEST(AutoMode, MissingCascadesNameThePackage) {
    tl::TempDir dir;
    tl::ProgramResult r =
        tl::runProgram("/usr/bin/env", {"TL_FACE_CASCADES=" + dir.path() + "/none",
                                        tl::builtProgram("tessrak/tralvik"), "-auto", "-nodpy",
                                        "-video", "demo", "-frames", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("opencv-data"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir.path() + "/none"), std::string::npos) << r.err;
}

}  // namespace
