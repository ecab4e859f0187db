// FaceStart in the process, on frames of the evaluation set's generator: the
// model fitted from the detected face, nobody while no face is seen or the
// face is as still as the wall, and a tracking loop that allocates nothing
// on its own thread while the detector works beside it.
#include <gtest/gtest.h>

#include <cmath>

#include "tessrak/app/FaceStart.h"
#include "tessrak/face/tests/SceneFrame.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/StillBackground.h"
#include "tessrak/tracker/TrackingStep.h"
#include "testsupport/AllocCount.h"

namespace {

class FaceStartTest : public testing::Test {
  protected:
    void SetUp() override {
        blobMan.init(320, 240);
        std::string why;
        ASSERT_EQ(start.start(320, 240, FaceDetector::defaultFolder(), why), 0) << why;
    }
    void render(double head) {
        std::string why;
        ASSERT_EQ(facetest::renderScene(head, scene, why), 0) << why;
    }
    // Frames as a file delivers them: each detection answered a fixed
    // number of frames later.
    const FrameResult& frame() { return start.run(scene.image, n++, step, 0); }

    facetest::SceneFrame scene;
    BlobMan blobMan;
    FleshAdapter adapter;
    StillBackground room;
    TrackingStep step{blobMan, &adapter, &room};
    FaceStart start{blobMan, adapter, &room};
    long n = 0;
};

TEST_F(FaceStartTest, FitsTheModelToTheDetectedFace) {
    ASSERT_NO_FATAL_FAILURE(render(50));
    for (int k = 0; k < 10 && start.state() == FaceStart::State::looking; k++) frame();
    ASSERT_EQ(start.state(), FaceStart::State::tracking);
    EXPECT_EQ(BlobMan::partialMode, 1);
    const FaceAnchor& face = blobMan.face;
    EXPECT_EQ(face.known, 1);
    EXPECT_LT(std::fabs(face.u - scene.u), 0.2 * scene.head);
    EXPECT_LT(std::fabs(face.v - scene.v), 0.2 * scene.head);
    EXPECT_GT(face.width, 0.6 * scene.head);
    EXPECT_LT(face.width, 1.3 * scene.head);
    // The model in use is the one a user's box on the cheeks gives (the
    // generator's face box), in colour within a few code values.
    FleshFit byHand;
    std::string why;
    const double hh = scene.head;
    int w = int(std::lround(0.4 * 0.74 * hh)), h = int(std::lround(0.3 * hh));
    ASSERT_EQ(byHand.fit(scene.image, int(std::lround(scene.u - 0.5 * w)),
                         int(std::lround(scene.v - 0.05 * hh - 0.5 * h)), w, h, why),
              0)
        << why;
    for (int k = 1; k < 3; k++) EXPECT_NEAR(BlobMan::fleshMean[k], byHand.mean[k], 4) << k;
    EXPECT_NEAR(BlobMan::fleshMean[0], byHand.mean[0], 15);
}

TEST_F(FaceStartTest, NobodyAndNoTrackingWithoutAFace) {
    ASSERT_NO_FATAL_FAILURE(render(0));
    for (int k = 0; k < 40; k++) {
        const FrameResult& r = frame();
        EXPECT_FALSE(r.hasResult());
        EXPECT_EQ(r.personExists, 0);
        EXPECT_EQ(r.valid[0] + r.valid[1] + r.valid[2], 0);
    }
    EXPECT_EQ(start.state(), FaceStart::State::looking);
    EXPECT_EQ(blobMan.face.known, 0);
}

// A face that has stood as still as the wall since before it was seen (a
// photograph, a poster) is no person; the same face in a room not yet
// learnt is taken up.
TEST_F(FaceStartTest, AFaceAsStillAsTheWallIsAPictures) {
    ASSERT_NO_FATAL_FAILURE(render(50));
    for (int k = 0; k <= StillBackground::settleFrames; k++) room.watch(scene.image);
    for (int k = 0; k < 40; k++) EXPECT_EQ(frame().personExists, 0);
    EXPECT_EQ(start.state(), FaceStart::State::looking);
    room.forget();
    for (int k = 0; k < 10 && start.state() == FaceStart::State::looking; k++) frame();
    EXPECT_EQ(start.state(), FaceStart::State::tracking);
}

// The model is fitted to a face found on the worker's thread too: taking the
// person up again costs the loop neither the fit's time nor an allocation
// (the first take-up also makes the tracker's own lasting scratch).
TEST_F(FaceStartTest, FindingTheFaceAllocatesNothingOnTheLoopsThread) {
    const auto untilTracking = [&] {
        for (int k = 0; k < 10 && start.state() == FaceStart::State::looking; k++) frame();
        return start.state() == FaceStart::State::tracking;
    };
    ASSERT_NO_FATAL_FAILURE(render(50));
    ASSERT_TRUE(untilTracking());
    for (int k = 0; k < 5; k++) frame();
    ASSERT_NO_FATAL_FAILURE(render(0));
    for (int k = 0; k < 60 && start.state() == FaceStart::State::tracking; k++) frame();
    ASSERT_EQ(start.state(), FaceStart::State::looking) << "the person did not leave";
    ASSERT_NO_FATAL_FAILURE(render(50));
    tl::AllocCount::ThreadScope loop;
    EXPECT_TRUE(untilTracking());
    for (int k = 0; k < 5; k++) frame();
    EXPECT_EQ(loop.count(), 0u);
}

TEST_F(FaceStartTest, TrackingAllocatesNothingOnTheLoopsThread) {
    ASSERT_NO_FATAL_FAILURE(render(50));
    for (int k = 0; k < 20; k++) frame();
    ASSERT_EQ(start.state(), FaceStart::State::tracking);
    // Head checks go to the worker every few frames meanwhile; its
    // allocations are its own thread's.
    tl::AllocCount::ThreadScope loop;
    for (int k = 0; k < 60; k++) frame();
    EXPECT_EQ(loop.count(), 0u);
    EXPECT_EQ(start.state(), FaceStart::State::tracking);
}

}  // namespace
