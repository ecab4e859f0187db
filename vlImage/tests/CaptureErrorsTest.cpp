// The capture's error path ("vlImage: " and the reason, exit status 1) for
// bad sources, bad controls and misuse, and the controls' idle behaviour.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "testsupport/CaptureClips.h"
#include "vlImage/vlImage.h"
#include "vlImage/vlV4l2Source.h"

namespace {

using capture_test::clipDir;
using capture_test::makeClip;

// The stream is a temporary that is destroyed at the end of its statement, which flushes and
// closes the file, so the text is on disk before the path is returned.
std::string textFile() {
    std::string path = clipDir() + "/notes.txt";
    std::ofstream(path) << "this is not a video\n";
    return path;
}

// Opening the stream for output creates the file or cuts an existing one to nothing, so it has
// zero bytes even when an earlier run left one there.
std::string emptyFile() {
    std::string path = clipDir() + "/empty.mkv";
    std::ofstream(path).flush();
    return path;
}

// A real clip with a header of our making.
std::function<std::string()> y4mHeaded(const char* name, const char* header) {
    // The lambda copies the two pointers, not the text behind them, so callers must pass strings
    // that outlive the test list, as the literals below do. The clip is written only when the
    // returned function is called.
    return [=] { return capture_test::reheadClip(capture_test::grayRampY4m(2), name, header); };
}

std::string audioOnlyFile() {
    // lavfi generates the tone, so no input file is needed; the result is a valid media file whose
    // only stream is sound.
    return makeClip("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2"});
}

// One failing start. The source is a function rather than a string because the list of cases is
// built when the tests are registered, while the clips should be made only when their own case
// runs.
struct OpenCase {
    const char* label;
    std::function<std::string()> source;
    int input, zoom;
    // The match is a search, so ^ ties it to the first byte of the output. A pattern ending in \n$
    // also rules out any further line, while one without it leaves the rest of the message open.
    // Literal brackets need escaping, as in \\(H\\).
    const char* message;  // regular expression for standard error
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenCase; without it a failing case would be printed as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

class CaptureStartFails : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CaptureStartFails, SaysWhyAndExitsWithOne) {
    const OpenCase& c = GetParam();
    // A named string, so that the pointer given to setSource stays valid through the init call
    // that follows it.
    const std::string source = c.source();
    // The block runs in a child process, so the source and capture state it sets never reach this
    // process and no teardown is needed. If init returned instead of exiting, the test would fail.
    EXPECT_EXIT(
        {
            vlImage::setSource(source.c_str());
            vlImage::init(c.input, c.zoom, 1, 0, 20);
        },
        ::testing::ExitedWithCode(1), c.message);
}

// The bad-source cases keep input 1 and zoom 2, which work for the demo, so that only the source
// is at fault; the last cases turn this round. In ZoomLeavesNothing, 48 / 64 is 0 in whole
// numbers, so no row would be left. The closing lambda turns each label into part of a test name,
// so labels must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    BadSources, CaptureStartFails,
    ::testing::Values(
        OpenCase{"MissingFile", [] { return std::string("/nonexistent/clip.mkv"); }, 1, 2,
                 "^vlImage: open video: /nonexistent/clip.mkv: No such file or directory\n$"},
        OpenCase{"TextFile", textFile, 1, 2,
                 "^vlImage: open video: .*notes.txt: cannot open: Invalid data"},
        OpenCase{"EmptyFile", emptyFile, 1, 2, "^vlImage: open video: .*empty.mkv: cannot "},
        OpenCase{"AudioOnlyFile", audioOnlyFile, 1, 2,
                 "^vlImage: open video: .*tone.wav holds no video stream"},
        // A YUV4MPEG2 header says what is wrong with it.
        OpenCase{"Y4mNegativeWidth", y4mHeaded("neg.y4m", "YUV4MPEG2 W-64 H48 F10:1 C420jpeg\n"), 1,
                 2,
                 "^vlImage: open video: .*neg.y4m: bad YUV4MPEG2 header: width 'W-64' is not a "
                 "whole number from 1 to 8192\n$"},
        OpenCase{"Y4mZeroHeight", y4mHeaded("zero.y4m", "YUV4MPEG2 W64 H0 F10:1 C420jpeg\n"), 1, 2,
                 "^vlImage: open video: .*zero.y4m: bad YUV4MPEG2 header: height 'H0' is not"},
        OpenCase{"Y4mHugeSize",
                 y4mHeaded("huge.y4m", "YUV4MPEG2 W99999999 H99999999 F10:1 C420jpeg\n"), 1, 2,
                 "^vlImage: open video: .*huge.y4m: bad YUV4MPEG2 header: width 'W99999999' is "
                 "not"},
        OpenCase{"Y4mSizeNotANumber", y4mHeaded("abc.y4m", "YUV4MPEG2 Wabc H48\n"), 1, 2,
                 "^vlImage: open video: .*abc.y4m: bad YUV4MPEG2 header: width 'Wabc' is not"},
        OpenCase{"Y4mNoHeight", y4mHeaded("noh.y4m", "YUV4MPEG2 W64 F10:1 C420jpeg\n"), 1, 2,
                 "^vlImage: open video: .*noh.y4m: bad YUV4MPEG2 header: no height \\(H\\) "
                 "field\n$"},
        OpenCase{"Y4mNoWidth", y4mHeaded("now.y4m", "YUV4MPEG2 H48\n"), 1, 2,
                 "^vlImage: open video: .*now.y4m: bad YUV4MPEG2 header: no width \\(W\\) "
                 "field\n$"},
        OpenCase{"Y4mBadRate", y4mHeaded("rate.y4m", "YUV4MPEG2 W64 H48 F0:0 C420jpeg\n"), 1, 2,
                 "^vlImage: open video: .*rate.y4m: bad YUV4MPEG2 header: frame rate 'F0:0' is "
                 "not two positive whole numbers N:D\n$"},
        OpenCase{"Y4mUnknownColourSpace", y4mHeaded("cs.y4m", "YUV4MPEG2 W64 H48 Cbogus\n"), 1, 2,
                 "^vlImage: open video: .*cs.y4m: bad YUV4MPEG2 header: colour space 'Cbogus' is "
                 "none of"},
        OpenCase{"Y4mHeaderCutShort",
                 [] { return capture_test::writeClip("short.y4m", "YUV4MPEG2 W64 H48"); }, 1, 2,
                 "^vlImage: open video: .*short.y4m: bad YUV4MPEG2 header: the file ends inside "
                 "it\n$"},
        OpenCase{"Y4mOnlyAPartFrame",
                 [] { return capture_test::cutClip(capture_test::grayRampY4m(1), "part.y4m", 9); },
                 1, 2,
                 "^vlImage: open video: .*part.y4m holds no video frames: its first frame is "
                 "incomplete\n$"},
        OpenCase{"Directory", [] { return std::string("/tmp"); }, 1, 2,
                 "^vlImage: open video: /tmp is neither a video file nor a camera"},
        OpenCase{"DeviceThatIsNoCamera", [] { return std::string("/dev/null"); }, 1, 2,
                 "^vlImage: open video: /dev/null is not a V4L2 device"},
        // Names are files, never URLs or FFmpeg protocols.
        OpenCase{"UrlIsNoFile", [] { return std::string("http://127.0.0.1:9/clip.mp4"); }, 1, 2,
                 "^vlImage: open video: http://127.0.0.1:9/clip.mp4: No such file"},
        OpenCase{"PipeIsNoFile", [] { return std::string("pipe:0"); }, 1, 2,
                 "^vlImage: open video: pipe:0: No such file"},
        OpenCase{"BadDemoSize", [] { return std::string("demo:0x480"); }, 1, 2,
                 "^vlImage: open video: 'demo:0x480': the demo scene is"},
        OpenCase{"BadDemoRate", [] { return std::string("demo:64x48@0"); }, 1, 2,
                 "^vlImage: open video: 'demo:64x48@0': the demo scene is"},
        OpenCase{"SecondInputOfTheDemo", [] { return std::string("demo"); }, 2, 2,
                 "^vlImage: set source control: demo has a single input, number 1, not 2\n$"},
        OpenCase{"ZoomZero", [] { return std::string("demo"); }, 1, 0,
                 "^vlImage: set zoom control: the decimation must be at least 1, not 0\n$"},
        OpenCase{"ZoomLeavesNothing", [] { return std::string("demo:64x48"); }, 1, 64,
                 "^vlImage: set zoom control: decimation 64 leaves no picture of 64 x 48\n$"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

class CaptureMisuse : public ::testing::Test {
  protected:
    // The capture state is static and shared by the tests of this process, and this runs even
    // after a failed assertion. It stops the capture and drops the source name, so the next test
    // starts uninitialised.
    void TearDown() override {
        vlImage::close();
        vlImage::setSource(nullptr);
    }
};

TEST_F(CaptureMisuse, GrabBeforeInitEndsTheProgram) {
    EXPECT_EXIT(vlImage::blindGrab(), ::testing::ExitedWithCode(1),
                "^vlImage: blindGrab: attempt to grab before initialized\n$");
}

// Both directions of the mismatch. Here init asks for type 1, which is YUV, and setEncoding(0)
// then switches away from it before the YUV grab.
TEST_F(CaptureMisuse, GrabIntoTheWrongRecordKindEndsTheProgram) {
    EXPECT_EXIT(
        {
            vlImage::setSource("demo");
            vlImage::init(1, 2, 1, 0, 20);
            vlImage::setEncoding(0);
            vliYUVImageRef yuv;
            vlImage::grab(yuv);
        },
        ::testing::ExitedWithCode(1),
        "^vlImage: grab: attempt to assign non-YUV image to vliYUVImageRef\n$");
    // The first block changed only its own child process, so this one starts from scratch; it
    // keeps type 1 and asks for RGB.
    EXPECT_EXIT(
        {
            vlImage::setSource("demo");
            vlImage::init(1, 2, 1, 0, 20);
            vliRGBImageRef rgb;
            vlImage::grab(rgb);
        },
        ::testing::ExitedWithCode(1),
        "^vlImage: grab: attempt to assign non-RGB image to vliRGBImageRef\n$");
}

// The last argument of init is the number of frames that can be held. With 2, a and b take both,
// and the third grab finds none because nothing was freed.
TEST_F(CaptureMisuse, HoldingEveryFrameEndsTheProgramInsteadOfOverwritingOne) {
    EXPECT_EXIT(
        {
            vlImage::setSource("demo");
            vlImage::init(1, 2, 1, 0, 2);
            vliYUVImageRef a;
            vliYUVImageRef b;
            vliYUVImageRef c;
            vlImage::grab(a);
            vlImage::grab(b);
            vlImage::grab(c);
        },
        ::testing::ExitedWithCode(1), "^vlImage: grab: all 2 frames are held; free one first\n$");
}

// Going from zoom 2 to 1 would change the frames from 320 x 240 to 640 x 480 while yuv still
// refers to one of the old size. With no frame held, the same kind of change is accepted, as a
// later test shows.
TEST_F(CaptureMisuse, ZoomChangeWhileAFrameIsHeldEndsTheProgram) {
    EXPECT_EXIT(
        {
            vlImage::setSource("demo");
            vlImage::init(1, 2, 1, 0, 20);
            vliYUVImageRef yuv;
            vlImage::grab(yuv);
            vlImage::setZoom(1);
        },
        ::testing::ExitedWithCode(1),
        "^vlImage: set zoom control: the frame size cannot change while a frame is held\n$");
}

TEST_F(CaptureMisuse, ControlsDoNothingBeforeInit) {
    EXPECT_EQ(vlImage::transferBegun, 0);
    EXPECT_EQ(vlImage::getZoom(), -1);
    EXPECT_EQ(vlImage::getInput(), -1);
    EXPECT_EQ(vlImage::getEncoding(), -1);
    // Earlier tests may have left other values here, so the check is against what is found now,
    // not against constants.
    const int type = vlImage::captureType, width = vlImage::captureWidth;
    // For a type of 0 or 1 this is always the other one, so a setter that took effect would show.
    // These calls run in the test process itself, so one that exited would end the whole run.
    vlImage::setEncoding(1 - type);
    vlImage::setZoom(7);
    vlImage::setInput(5);
    EXPECT_EQ(vlImage::captureType, type);
    EXPECT_EQ(vlImage::captureWidth, width);
    vlImage::free();  // nothing held, nothing running: harmless
    vlImage::putBack();
    vlImage::close();
    EXPECT_EQ(vlImage::atEnd(), 0);
}

// Values out of range are ignored, not clamped. Starting from 1 makes that visible for -1, which
// clamping would turn into 0. The final 0 also matters to later tests, since TearDown does not
// reset verbose.
TEST_F(CaptureMisuse, SetVerboseTakesOnlyZeroOrOne) {
    vlImage::setVerbose(1);
    EXPECT_EQ(vlImage::verbose, 1);
    vlImage::setVerbose(2);
    EXPECT_EQ(vlImage::verbose, 1);
    vlImage::setVerbose(-1);
    EXPECT_EQ(vlImage::verbose, 1);
    vlImage::setVerbose(0);
    EXPECT_EQ(vlImage::verbose, 0);
}

TEST_F(CaptureMisuse, ControlsReadBackWhileRunningAndSecondInitChangesNothing) {
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    // Encoding numbers are not capture types: this reads 5 while captureType is 1.
    EXPECT_EQ(vlImage::getEncoding(), 5);
    EXPECT_EQ(vlImage::getInput(), 1);
    EXPECT_EQ(vlImage::getZoom(), 1);  // the numerator of 1 / decimation
    // The new name must not disturb the running capture. Had the second init taken effect, the
    // width would be 100 and the type 0; instead they stay at 640 / 2 = 320 and 1, and getSource
    // still names the running source.
    vlImage::setSource("demo:100x80");
    vlImage::init(1, 1, 0, 0, 20);
    EXPECT_EQ(vlImage::captureWidth, 320);
    EXPECT_EQ(vlImage::captureType, 1);
    EXPECT_STREQ(vlImage::getSource(), "demo");
    // Zoom changes while running resize the frames.
    vlImage::setZoom(4);
    // The decimation applies to the source size, not to the current frame: 640 / 4 = 160 and 480 /
    // 4 = 120, where dividing 320 x 240 again would give 80 x 60.
    EXPECT_EQ(vlImage::captureWidth, 160);
    EXPECT_EQ(vlImage::captureHeight, 120);
    vliYUVImageRef yuv;
    // A grab after the change must carry the new size too, 160 * 120 = 19200 pixels.
    vlImage::grab(yuv);
    EXPECT_EQ(yuv.width, 160);
    EXPECT_EQ(yuv.pixelCount, 160 * 120);
    vlImage::free();
}

TEST_F(CaptureMisuse, NoCameraMeansTheDemoWithOneNotice) {
    // The fallback can be seen only where no camera is found, so elsewhere the test is skipped
    // rather than failed.
    if (!vlV4l2Source::findCamera().empty()) GTEST_SKIP() << "this machine has a camera";
    // A null source leaves the choice to init, which looks for a camera first.
    vlImage::setSource(nullptr);
    ::testing::internal::CaptureStderr();
    vlImage::init(1, 2, 1, 0, 20);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second notice or any other output during init
    // fails the test.
    EXPECT_EQ(err, "vlImage: no camera found, showing the demo scene\n");
    EXPECT_STREQ(vlImage::getSource(), "demo");
    EXPECT_EQ(vlImage::captureWidth, 320);
}

}  // namespace
