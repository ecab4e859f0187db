// The camera path without a camera: packed 4:2:2 to UYVY with decimation,
// and the newest-frame rule over a scripted buffer queue. With a camera on
// the machine, one real grab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "vlImage/vlImage.h"
#include "vlImage/vlPackedFrame.h"
#include "vlImage/vlV4l2Io.h"
#include "vlImage/vlV4l2Source.h"

namespace {

// A source frame whose pixel x of row r has luma 2x + 50r (mod 256) and
// whose pair p (pixels 2p, 2p+1) has U = 100 + p + r, V = 200 - p - r.
std::vector<unsigned char> packed(vlPackedFrame::Order order, int w, int h, int stride) {
    // The stride is in bytes and may exceed the 2 * w bytes of pixels. With w 16 and stride 40,
    // bytes 32 to 39 of each row keep 0xEE, so a converter that stepped by width instead of stride
    // would give wrong values.
    std::vector<unsigned char> f(static_cast<size_t>(stride) * h, 0xEE);  // padding shows
    for (int r = 0; r < h; ++r)
        for (int p = 0; p < w / 2; ++p) {
            unsigned char* b = f.data() + r * stride + 4 * p;
            // Both lumas follow 2x + 50r with x = 2p and 2p + 1: pair 1 of row 1 gets 54 and 56.
            // The casts wrap large sums, and the test wraps its expected values the same way.
            unsigned char y0 = static_cast<unsigned char>(4 * p + 50 * r);
            unsigned char y1 = static_cast<unsigned char>(4 * p + 2 + 50 * r);
            unsigned char u = static_cast<unsigned char>(100 + p + r);
            unsigned char v = static_cast<unsigned char>(200 - p - r);
            if (order == vlPackedFrame::UYVY) {
                b[0] = u, b[1] = y0, b[2] = v, b[3] = y1;
            } else {
                b[0] = y0, b[1] = u, b[2] = y1, b[3] = v;
            }
        }
    return f;
}

struct ConvertCase {
    vlPackedFrame::Order order;
    int w, h, stride, zoom;
};

class PackedToUyvy : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(PackedToUyvy, KeepsEveryZoomthPixelWithItsPairsChroma) {
    const ConvertCase& c = GetParam();
    std::vector<unsigned char> src = packed(c.order, c.w, c.h, c.stride);
    // The output width is rounded down to even because UYVY stores whole pairs: 18 pixels at zoom
    // 2 would give 8, not 9.
    const int ow = (c.w / c.zoom) & ~1, oh = c.h / c.zoom;
    std::vector<unsigned char> out(ow * oh * 2 + 4, 0x11);
    vlPackedFrame::toUyvy(src.data(), c.stride, c.order, c.zoom, out.data(), ow, oh);
    for (int v = 0; v < oh; ++v)
        for (int u = 0; u < ow; ++u) {
            // Decimation picks the top-left pixel of each zoom x zoom block; nothing is averaged,
            // so the bytes can be compared exactly.
            const int x = u * c.zoom, r = v * c.zoom;
            const int i = v * ow + u;
            ASSERT_EQ(out[2 * i + 1], static_cast<unsigned char>(2 * x + 50 * r)) << u << "," << v;
            // The output pair takes the chroma of its first pixel's source pair.
            const int p = (u - u % 2) * c.zoom / 2;
            // At zoom 3, output pixel 3 has its luma from source pixel 9 (pair 4), but its chroma
            // from pair 3, where its left neighbour's source pixel 6 lies. As ow is even, i and u
            // have the same parity, so i - i % 2 is the start of the output pair.
            ASSERT_EQ(out[2 * (i - i % 2)], static_cast<unsigned char>(100 + p + r))
                << u << "," << v;
            ASSERT_EQ(out[2 * (i - i % 2) + 2], static_cast<unsigned char>(200 - p - r))
                << u << "," << v;
        }
    // Nothing written past the frame.
    EXPECT_EQ(out[ow * oh * 2], 0x11);
}

INSTANTIATE_TEST_SUITE_P(Formats, PackedToUyvy,
                         ::testing::Values(ConvertCase{vlPackedFrame::UYVY, 16, 6, 32, 1},
                                           ConvertCase{vlPackedFrame::YUYV, 16, 6, 32, 1},
                                           ConvertCase{vlPackedFrame::UYVY, 16, 6, 40,
                                                       2},  // padded rows
                                           ConvertCase{vlPackedFrame::YUYV, 16, 6, 40, 2},
                                           ConvertCase{vlPackedFrame::YUYV, 18, 9, 36, 3},
                                           ConvertCase{vlPackedFrame::UYVY, 640, 480, 1280, 2}),
                         [](const ::testing::TestParamInfo<ConvertCase>& info) {
                             // Test names must be unique and free of punctuation, so every field
                             // goes in, as in Uyvy16x6Stride40Zoom2.
                             const ConvertCase& c = info.param;
                             return std::string(c.order == vlPackedFrame::UYVY ? "Uyvy" : "Yuyv") +
                                    std::to_string(c.w) + "x" + std::to_string(c.h) + "Stride" +
                                    std::to_string(c.stride) + "Zoom" + std::to_string(c.zoom);
                         });

// A device queue driven by a script: what the driver has filled, in order.
class ScriptedQueue : public vlV4l2Io {
  public:
    // The front is the oldest frame, so the newest is the one at the back, whatever its index.
    std::deque<int> filled;         // indices ready to dequeue
    std::vector<int> damaged;       // indices the driver flags as corrupt
    std::vector<int> requeued;      // what the caller gave back, in order
    std::deque<int> arrivesOnWait;  // filled while the caller waits
    // Zero stands for the ordinary case, where a drained queue answers EAGAIN.
    int dequeueError = 0;           // errno once the queue is drained
    int waitError = 0;
    int waits = 0;

    // Returns 0 or an errno value; index and bad are written only on success.
    int dequeue(int& index, bool& bad) override {
        if (filled.empty()) return dequeueError ? dequeueError : EAGAIN;
        index = filled.front();
        filled.pop_front();
        bad = std::find(damaged.begin(), damaged.end(), index) != damaged.end();
        return 0;
    }
    // The index is only recorded, not put back into filled, so a script cannot feed the caller the
    // same buffer forever.
    int enqueue(int index) override {
        requeued.push_back(index);
        return 0;
    }
    // The timeout is ignored, so no test really sleeps. A successful wait releases one buffer, and
    // an exhausted script times out, which gives a waiting loop an end.
    int wait(int) override {
        ++waits;
        if (waitError) return waitError;
        if (arrivesOnWait.empty()) return ETIMEDOUT;
        filled.push_back(arrivesOnWait.front());
        arrivesOnWait.pop_front();
        return 0;
    }
};

// Newest goes by queue position, not by number: buffer 0 wins over 3 and 4. No wait is allowed
// while something is filled.
TEST(NewestFrame, TakesTheLastFilledAndGivesTheOlderOnesBack) {
    ScriptedQueue q;
    q.filled = {3, 4, 0};
    int index = -1;
    ASSERT_EQ(vlV4l2Io::takeNewest(q, 100, index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(q.requeued, (std::vector<int>{3, 4}));
    EXPECT_EQ(q.waits, 0);
}

// The EAGAIN after the first buffer ends the draining and is not a failure. The buffer handed out
// must not be requeued, as the caller is still using it.
TEST(NewestFrame, OneFilledBufferIsTakenAsItIs) {
    ScriptedQueue q;
    q.filled = {2};
    int index = -1;
    ASSERT_EQ(vlV4l2Io::takeNewest(q, 100, index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(q.requeued.empty());
}

// The latest frame, 2, is damaged, so the older good frame 1 must survive as the result while 2
// goes back.
TEST(NewestFrame, DamagedFramesAreNeverHandedOut) {
    ScriptedQueue q;
    q.filled = {1, 2};
    q.damaged = {2};
    int index = -1;
    ASSERT_EQ(vlV4l2Io::takeNewest(q, 100, index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(q.requeued, (std::vector<int>{2}));
}

TEST(NewestFrame, WaitsWhenNothingIsFilledYet) {
    ScriptedQueue q;
    q.arrivesOnWait = {5};
    int index = -1;
    ASSERT_EQ(vlV4l2Io::takeNewest(q, 100, index), 0);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(q.waits, 1);
}

// The damaged buffer goes back exactly once and does not count as a result, so the call goes on to
// wait for buffer 2.
TEST(NewestFrame, OnlyDamagedFramesMeansWaitingForAGoodOne) {
    ScriptedQueue q;
    q.filled = {1};
    q.damaged = {1};
    q.arrivesOnWait = {2};
    int index = -1;
    ASSERT_EQ(vlV4l2Io::takeNewest(q, 100, index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(q.requeued, (std::vector<int>{1}));
}

TEST(NewestFrame, ASilentCameraTimesOut) {
    ScriptedQueue q;
    int index = -1;
    EXPECT_EQ(vlV4l2Io::takeNewest(q, 100, index), ETIMEDOUT);
}

// Buffer 0 is dequeued intact before the queue reports ENODEV. The error wins over the frame in
// hand, and the buffer must be given back because a failed call leaves the caller nothing to
// return.
TEST(NewestFrame, AVanishedCameraReportsItsErrorAndKeepsNoBuffer) {
    ScriptedQueue q;
    q.filled = {0};
    q.dequeueError = ENODEV;
    int index = -1;
    EXPECT_EQ(vlV4l2Io::takeNewest(q, 100, index), ENODEV);
    EXPECT_EQ(q.requeued, (std::vector<int>{0}));
    // The same error must also come through when it is the wait that fails, with nothing dequeued.
    ScriptedQueue w;
    w.waitError = ENODEV;
    EXPECT_EQ(vlV4l2Io::takeNewest(w, 100, index), ENODEV);
}

// Only where the machine has a camera.
TEST(V4l2Camera, GrabsFramesOfTheDecimatedSize) {
    std::string cam = vlV4l2Source::findCamera();
    if (cam.empty()) GTEST_SKIP() << "no V4L2 camera on this machine";
    vlImage::setSource(cam.c_str());
    vlImage::init(1, 2, 1, 0, 4);
    vliYUVImageRef yuv;
    vlImage::grab(yuv);
    // The camera's own frame size is not known here, so the frame is checked against the size the
    // capture reports.
    EXPECT_EQ(yuv.width, vlImage::captureWidth);
    EXPECT_EQ(yuv.pixelCount, vlImage::captureSize);
    vlImage::free();
    vlImage::close();
}

}  // namespace
