#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tessrak/face/FaceWorker.h"
#include "tessrak/face/tests/SceneFrame.h"
#include "testsupport/AllocCount.h"

namespace {

using Clock = std::chrono::steady_clock;

// Polls take() as a frame loop would, offering the picture again whenever the
// worker is idle; returns when the result of frame `want` comes back.
int waitFor(FaceWorker& w, long want, FaceResult& r) {
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        if (w.take(r) && r.frame == want) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

// A started worker and a frame with a 40 px head.
class FaceWorkerOnScene : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_EQ(facetest::renderScene(40, f, why), 0) << why;
        ASSERT_EQ(w.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
    }
    facetest::SceneFrame f;
    FaceWorker w;
};

TEST_F(FaceWorkerOnScene, HandsBackTheFaceTaggedWithItsFrame) {
    EXPECT_EQ(w.offer(f.image, 17, FaceSearch(), 1), 1);
    FaceResult r;
    ASSERT_EQ(waitFor(w, 17, r), 1);
    ASSERT_GT(r.count, 0);
    EXPECT_LT(std::fabs(r.faces[0].x + 0.5 * r.faces[0].w - f.u), 0.5 * r.faces[0].w);
    EXPECT_LT(std::fabs(r.faces[0].y + 0.5 * r.faces[0].h - f.v), 0.5 * r.faces[0].h);
    EXPECT_GT(r.ms, 0);
    EXPECT_FALSE(w.busy());
}

TEST_F(FaceWorkerOnScene, NeverHoldsTheCallerWhileBusy) {
    // A full search with the profile passes at 2x takes tens of
    // milliseconds; the caller's offers and takes meanwhile return at once,
    // refuse, and allocate nothing on the caller's thread.
    FaceSearch slow;
    slow.minFace = 12;
    ASSERT_EQ(w.offer(f.image, 1, slow, 1), 1);
    tl::AllocCount::ThreadScope mine;
    int refused = 0, calls = 0;
    FaceResult r;
    auto t0 = Clock::now();
    double longest = 0;
    while (!w.take(r) && Clock::now() < t0 + std::chrono::seconds(20)) {
        auto c0 = Clock::now();
        refused += w.offer(f.image, 2, slow) == 0;
        longest =
            std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - c0).count());
        calls++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double waited = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    EXPECT_EQ(mine.count(), 0u);
    EXPECT_EQ(r.frame, 1);
    EXPECT_EQ(refused, calls);
    EXPECT_GT(calls, 10);
    // The copy of a 320 x 240 luma is far below the detection's time.
    EXPECT_LT(longest, 0.5 * waited) << "calls " << calls;
    // Idle again: the next offer is taken.
    EXPECT_EQ(w.offer(f.image, 3, slow), 1);
    ASSERT_EQ(waitFor(w, 3, r), 1);
}

TEST(FaceWorker, RefusesPicturesLargerThanItsBuffer) {
    facetest::SceneFrame f;
    FaceWorker w;
    std::string why;
    ASSERT_EQ(w.start(FaceDetector::defaultFolder(), 160, 120, why), 0) << why;
    EXPECT_EQ(w.offer(f.image, 1, FaceSearch()), 0);
    EXPECT_FALSE(w.busy());
}

TEST(FaceWorker, StopsCleanlyInEveryState) {
    facetest::SceneFrame f;
    std::string why;
    {
        FaceWorker never;  // not started
    }
    {
        FaceWorker idle;
        ASSERT_EQ(idle.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
    }
    {
        FaceWorker working;
        ASSERT_EQ(working.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
        EXPECT_EQ(working.offer(f.image, 1, FaceSearch(), 1), 1);
        working.stop();
        working.stop();
        EXPECT_EQ(working.offer(f.image, 2, FaceSearch()), 0);
    }
    {
        FaceWorker restarted;
        ASSERT_EQ(restarted.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
        EXPECT_EQ(restarted.start(FaceDetector::defaultFolder(), 320, 240, why), 1);
        restarted.stop();
        ASSERT_EQ(restarted.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
        EXPECT_EQ(restarted.offer(f.image, 5, FaceSearch(), 1), 1);
        FaceResult r;
        EXPECT_EQ(waitFor(restarted, 5, r), 1);
    }
}

// A file's frames are offered with wait: the offer right after start, while
// the new thread may still hold the lock on its way to sleep, is taken every
// time, so that a file's run does not depend on the machine's load.
TEST(FaceWorker, AnOfferThatWaitsIsTakenRightAfterStart) {
    facetest::SceneFrame f;
    std::string why;
    int taken = 0;
    const int starts = 20;
    for (int k = 0; k < starts; ++k) {
        FaceWorker w;
        ASSERT_EQ(w.start(FaceDetector::defaultFolder(), 320, 240, why), 0) << why;
        taken += w.offer(f.image, k, FaceSearch(), 1);
    }
    EXPECT_EQ(taken, starts);
}

TEST(FaceWorker, StartFailsWithTheDetectorsReason) {
    FaceWorker w;
    std::string why;
    EXPECT_EQ(w.start("/nonexistent", 320, 240, why), 1);
    EXPECT_NE(why.find("opencv-data"), std::string::npos) << why;
    facetest::SceneFrame f;
    EXPECT_EQ(w.offer(f.image, 1, FaceSearch()), 0);
}

}  // namespace
