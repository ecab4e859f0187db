// Video files through the capture: real decoding of clips made by FFmpeg's
// encoders, the frame size after zoom, the UYVY layout of a known colour,
// every frame exactly once, the end of the file, and RGB frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "testsupport/AllocCount.h"
#include "testsupport/CaptureClips.h"
#include "vlImage/vlImage.h"
#include "vlImage/vliPixel.h"

namespace {

using capture_test::colourClip;
using capture_test::cutClip;
using capture_test::grayRampClip;
using capture_test::grayRampY4m;

class FileCapture : public ::testing::Test {
  protected:
    void TearDown() override {
        vlImage::close();
        vlImage::setSource(nullptr);
    }
    static ::testing::AssertionResult open(const std::string& path, int zoom = 2,
                                           int encoding = 1) {
        if (path.empty()) return ::testing::AssertionFailure() << "ffmpeg could not make the clip";
        vlImage::setSource(path.c_str());
        vlImage::init(1, zoom, encoding, 0, 20);
        return ::testing::AssertionSuccess();
    }
};

struct SizeCase {
    const char* size;
    int zoom;
    int width, height;
};

class FileCaptureSize : public FileCapture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileCaptureSize, FrameSizeIsTheFileSizeDecimated) {
    const SizeCase& c = GetParam();
    ASSERT_TRUE(open(grayRampClip(2, c.size), c.zoom));
    EXPECT_EQ(vlImage::captureWidth, c.width);
    EXPECT_EQ(vlImage::captureHeight, c.height);
    EXPECT_EQ(vlImage::captureSize, c.width * c.height);
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    EXPECT_EQ(yuv.width, c.width);
    EXPECT_EQ(yuv.pixelCount, c.width * c.height);
    EXPECT_EQ(yuv.bytesPerPixel, 2);
    vlImage::free();
}

INSTANTIATE_TEST_SUITE_P(Zoom, FileCaptureSize,
                         ::testing::Values(SizeCase{"64x48", 1, 64, 48},
                                           SizeCase{"64x48", 2, 32, 24},
                                           SizeCase{"64x48", 3, 20, 16},
                                           SizeCase{"640x480", 2, 320, 240},
                                           // Odd widths lose a column: rows hold whole pairs.
                                           SizeCase{"66x50", 4, 16, 12}));

// Lossless ffv1 and lossy mpeg4 with B-frames (the decoder holds pictures
// back until the end of the file): each frame comes once, in order, with
// its presentation time, then the file ends.
class FileCaptureCodec : public FileCapture, public ::testing::WithParamInterface<const char*> {};

TEST_P(FileCaptureCodec, EveryFrameOnceInOrderThenTheEnd) {
    const int frames = 7;
    ASSERT_TRUE(open(grayRampClip(frames, "64x48", GetParam())));
    // Matroska keeps no count: it comes from the duration and the rate.
    EXPECT_EQ(vlImage::getFrameCount(), frames);
    for (int k = 0; k < frames; ++k) {
        SCOPED_TRACE(::testing::Message() << "frame " << k);
        EXPECT_EQ(vlImage::atEnd(), 0);
        vliYUVImageRef yuv;
        vlImage::grab(yuv);
        EXPECT_EQ(vlImage::getFrameNumber(), k);
        // The clip runs at 10 frames/s: its own time, not when it was read.
        EXPECT_NEAR(vlImage::getFrameTime(), 0.1 * k, 1e-6);
        const int expected = 40 + 20 * k;
        int worst = 0;
        for (int i = 0; i < yuv.pixelCount; ++i)
            worst = std::max(worst, std::abs(yuv.getY(i) - expected));
        EXPECT_LE(worst, 3);
        EXPECT_NEAR(yuv.getU(5), 128, 3);
        EXPECT_NEAR(yuv.getV(5), 128, 3);
        vlImage::free();
    }
    EXPECT_EQ(vlImage::atEnd(), 1);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FileCaptureCodec, ::testing::Values("ffv1", "mpeg4"));

TEST_F(FileCapture, FrameCountIsKnownOnlyForAFile) {
    EXPECT_EQ(vlImage::getFrameCount(), -1);  // nothing open
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    EXPECT_EQ(vlImage::getFrameCount(), -1);
    vlImage::close();
    ASSERT_TRUE(open(grayRampY4m(5)));
    EXPECT_EQ(vlImage::getFrameCount(), 5);
}

TEST_F(FileCapture, GrabPastTheLastFrameEndsTheProgramWithStatusZero) {
    std::string clip = grayRampClip(2);
    EXPECT_EXIT(
        {
            ASSERT_TRUE(open(clip));
            for (int k = 0; k < 3; ++k) {
                vliYUVImageRef yuv;
                vlImage::grab(yuv);
                vlImage::free();
            }
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "");
}

// Frames k = 0 .. n-1 of the ramp, grabbed and checked, then the end.
void expectRamp(int frames) {
    for (int k = 0; k < frames; ++k) {
        vliYUVImageRef yuv;
        vlImage::grab(yuv);
        EXPECT_EQ(vlImage::getFrameNumber(), k);
        EXPECT_NEAR(yuv.data[1], 40 + 20 * k, 2) << "frame " << k;
        vlImage::free();
    }
    EXPECT_EQ(vlImage::atEnd(), 1);
}

// A file cut inside a frame: the whole frames before the cut come out, and
// closing says the last one was incomplete; a whole file says nothing.
struct CutCase {
    const char* label;
    std::function<std::string()> clip;
    int frames;  // whole frames left
    bool cut;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class FileCaptureCut : public FileCapture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FileCaptureCut, WholeFramesThenANoteOnClose) {
    const CutCase& c = GetParam();
    const std::string clip = c.clip();
    ASSERT_TRUE(open(clip, 1));
    expectRamp(c.frames);
    ::testing::internal::CaptureStderr();
    vlImage::close();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.cut ? "vlImage: " + clip + ": last frame incomplete\n" : "");
}

// A 64 x 48 4:2:0 frame is 4608 bytes after its 6-byte "FRAME\n".
INSTANTIATE_TEST_SUITE_P(
    Files, FileCaptureCut,
    ::testing::Values(
        CutCase{"WholeY4m", [] { return grayRampY4m(4); }, 4, false},
        CutCase{"Y4mCutInAFrame", [] { return cutClip(grayRampY4m(4), "cut-frame.y4m", 1000); }, 3,
                true},
        CutCase{"Y4mCutAfterAFrameHeader",
                [] { return cutClip(grayRampY4m(4), "cut-header.y4m", 4608); }, 3, true},
        CutCase{"Y4mCutInAFrameHeader",
                [] { return cutClip(grayRampY4m(4), "cut-magic.y4m", 4611); }, 3, true},
        // Other containers: a short last packet the decoder refuses.
        CutCase{"RawNutCutInAFrame",
                [] {
                    return cutClip(
                        capture_test::makeClip(
                            "ramp4-raw.nut",
                            {"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=10", "-vf",
                             "format=yuv444p,geq=lum='40+20*N':cb=128:cr=128", "-frames:v", "4",
                             "-pix_fmt", "yuv420p", "-c:v", "rawvideo"}),
                        "cut-raw.nut", 1000);
                },
                3, true}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.label); });

TEST_F(FileCapture, CutFileEndsTheProgramWithStatusZeroAndTheNote) {
    const std::string clip = cutClip(grayRampY4m(3), "cut-exit.y4m", 100);
    EXPECT_EXIT(
        {
            ASSERT_TRUE(open(clip));
            for (int k = 0; k < 3; ++k) {
                vliYUVImageRef yuv;
                vlImage::grab(yuv);
                vlImage::free();
            }
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "^vlImage: .*cut-exit.y4m: last frame incomplete\n$");
}

TEST_F(FileCapture, PutBackKeepsTheFrameForTheNextGrab) {
    ASSERT_TRUE(open(grayRampClip(3)));
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    vlImage::putBack();
    for (int k = 0; k < 3; ++k) {
        vlImage::grab(yuv);
        EXPECT_EQ(vlImage::getFrameNumber(), k);
        EXPECT_NEAR(yuv.getY(0), 40 + 20 * k, 3);
        vlImage::free();
    }
    EXPECT_EQ(vlImage::atEnd(), 1);
}

// The frame read ahead is converted again at the new size, not lost.
TEST_F(FileCapture, ZoomChangeBetweenFramesKeepsTheNextFrame) {
    ASSERT_TRUE(open(grayRampClip(3), 2));
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    EXPECT_EQ(yuv.width, 32);
    vlImage::free();
    vlImage::setZoom(1);
    vlImage::grab(yuv);
    EXPECT_EQ(vlImage::getFrameNumber(), 1);
    EXPECT_EQ(yuv.width, 64);
    EXPECT_EQ(yuv.pixelCount, 64 * 48);
    EXPECT_NEAR(yuv.getY(64 * 48 - 1), 60, 3);
    vlImage::free();
}

// A held frame stays as it was while later frames are decoded.
TEST_F(FileCapture, HeldFramesStayUntouched) {
    ASSERT_TRUE(open(grayRampClip(4)));
    vliYUVImageRef first, second;
    vlImage::grab(first);
    vlImage::grab(second);
    EXPECT_NE(first.data, second.data);
    EXPECT_NEAR(first.getY(0), 40, 3);
    EXPECT_NEAR(second.getY(0), 60, 3);
    vlImage::free();  // the oldest: first
    vliYUVImageRef third;
    vlImage::grab(third);
    EXPECT_NEAR(second.getY(0), 60, 3);
    EXPECT_NEAR(third.getY(0), 80, 3);
    vlImage::free();
    vlImage::free();
}

// RGB (192, 128, 64) in the file: BT.601 studio swing gives about
// Y 136, U 90, V 161; the UYVY bytes of every pair are U, Y, V, Y.
TEST_F(FileCapture, KnownColourLandsInUyvyOrder) {
    ASSERT_TRUE(open(colourClip(), 1));
    unsigned char y, u, v;
    vliPixel::rgbToYuv(192, 128, 64, y, u, v);
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    ASSERT_EQ(yuv.width, 48);
    ASSERT_EQ(yuv.pixelCount, 48 * 32);
    for (int pair : {0, 1, 100, yuv.pixelCount / 2 - 1}) {
        const unsigned char* b = yuv.data + 4 * pair;
        EXPECT_NEAR(b[0], u, 2) << "U of pair " << pair;
        EXPECT_NEAR(b[1], y, 2) << "Y0 of pair " << pair;
        EXPECT_NEAR(b[2], v, 2) << "V of pair " << pair;
        EXPECT_NEAR(b[3], y, 2) << "Y1 of pair " << pair;
    }
    vlImage::free();
}

TEST_F(FileCapture, RgbEncodingGivesXbgrFrames) {
    ASSERT_TRUE(open(colourClip(), 1, 0));
    EXPECT_EQ(vlImage::getEncoding(), 2);
    EXPECT_EQ(vlImage::captureType, 0);
    EXPECT_EQ(vlImage::captureBytesPerPixel, 4);
    vliRGBImageRef rgb;
    vlImage::grab(rgb);
    ASSERT_EQ(rgb.bytesPerPixel, 4);
    ASSERT_EQ(rgb.pixelCount, 48 * 32);
    vliRGBPixel p = rgb.getPixel(17);
    EXPECT_NEAR(p.xbgr[3], 192, 4);
    EXPECT_NEAR(p.xbgr[2], 128, 4);
    EXPECT_NEAR(p.xbgr[1], 64, 4);
    vlImage::free();
}

TEST_F(FileCapture, GrabAndFreeAllocateNothingOnceRunning) {
    ASSERT_TRUE(open(grayRampClip(6)));
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    vlImage::free();
    tl::AllocCount::Scope scope;
    for (int k = 0; k < 4; ++k) {
        vlImage::grab(yuv);
        vlImage::free();
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
