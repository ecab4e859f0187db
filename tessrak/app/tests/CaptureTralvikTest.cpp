// The capture through the real server binary: grab mode's bytes, the frame
// loop over the demo scene and over a video file, and a bad source.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/CaptureClips.h"
#include "testsupport/RunProgram.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vlV4l2Source.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

const std::string kData = std::string(TL_SOURCE_DIR) + "/data";

tl::ProgramResult tralvik(const std::vector<std::string>& args, int timeoutSec = 60) {
    std::vector<std::string> all = {"-path", kData};
    all.insert(all.end(), args.begin(), args.end());
    return tl::runProgram(tl::builtProgram("tessrak/tralvik"), all, "", timeoutSec);
}

TEST(TralvikCapture, GrabModeWritesTheDemoFrameAsRawRgb) {
    tl::ProgramResult r = tralvik({"-grab", "-video", "demo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wrote image, w= 320, h= 240\n");
    ASSERT_EQ(r.out.size(), 320u * 240u * 3u);
    // The very bytes of the demo scene's first frame, written as raw RGB.
    vlDemoScene scene(640, 480, 2);
    std::vector<unsigned char> frame(320 * 240 * 2);
    scene.render(0, frame.data());
    vliYUVImageRef yuv(320, 240, frame.data());
    std::ostringstream expected;
    yuv.writeRawRGB(expected);
    EXPECT_TRUE(r.out == expected.str());
}

TEST(TralvikCapture, RunsTheDemoForTheFramesAsked) {
    tl::ProgramResult r = tralvik({"-video", "demo", "-nodpy", "-frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A file plays once: one record per frame of the file, numbered from 0, and
// the server ends by itself with status 0.
TEST(TralvikCapture, PlaysAVideoFileOnceFrameByFrame) {
    std::string clip = capture_test::grayRampClip(9, "320x240");
    ASSERT_FALSE(clip.empty());
    std::string record = capture_test::clipDir() + "/record.jsonl";
    tl::ProgramResult r = tralvik({"-video", clip, "-nodpy", "-noproc", "-record", record});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(record);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        EXPECT_NE(line.find("{\"frameNumber\":" + std::to_string(lines) + ","), std::string::npos)
            << line;
        ++lines;
    }
    EXPECT_EQ(lines, 9);
}

// A file cut inside its last frame: a record for each whole frame, then the
// note, and status 0 since nothing whole was lost.
TEST(TralvikCapture, CutFileGivesItsWholeFramesAndSaysTheLastIsIncomplete) {
    const std::string clip =
        capture_test::cutClip(capture_test::grayRampY4m(5, "320x240"), "cut-tralvik.y4m", 20000);
    ASSERT_FALSE(clip.empty());
    const std::string record = capture_test::clipDir() + "/cut-record.jsonl";
    tl::ProgramResult r = tralvik({"-video", clip, "-nodpy", "-noproc", "-record", record});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vlImage: " + clip + ": last frame incomplete\n");
    std::ifstream in(record);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    EXPECT_EQ(lines, 4);
}

TEST(TralvikCapture, BadY4mHeaderSaysWhatIsWrong) {
    const std::string clip = capture_test::reheadClip(
        capture_test::grayRampY4m(2), "neg-tralvik.y4m", "YUV4MPEG2 W-320 H240 F30:1\n");
    tl::ProgramResult r = tralvik({"-video", clip, "-nodpy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vlImage: open video: " + clip +
                         ": bad YUV4MPEG2 header: width 'W-320' is not a whole number from 1 to "
                         "8192\n");
}

// The room scene runs through the server like the plain one.
TEST(TralvikCapture, RunsTheRoomScene) {
    tl::ProgramResult r = tralvik({"-video", "demo:room", "-nodpy", "-frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(TralvikCapture, WithoutACameraTheDefaultIsTheDemoWithOneNotice) {
    if (!vlV4l2Source::findCamera().empty()) GTEST_SKIP() << "this machine has a camera";
    tl::ProgramResult r = tralvik({"-nodpy", "-frames", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vlImage: no camera found, showing the demo scene\n");
}

TEST(TralvikCapture, ABadSourceEndsWithTheCapturesMessage) {
    tl::ProgramResult r = tralvik({"-video", "/nonexistent/clip.mkv", "-nodpy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vlImage: open video: /nonexistent/clip.mkv: No such file or directory\n");
    r = tralvik({"-grab", "-video", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("vlImage: open video: /dev/null is not a V4L2 device"), std::string::npos);
}

}  // namespace
