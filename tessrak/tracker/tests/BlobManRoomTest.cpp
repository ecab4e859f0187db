// The blob manager in the room scene the way a user runs it there: a model
// trained on a box on the face of frame 0, -adapt (the adapting model and
// the room's choice of hands). Over the scene's whole cycle (the light drop,
// the white balance drift, hands touching, crossing while they touch, a hand
// in front of the face, each hand leaving the view across the fruit bowl and
// returning) the parts keep their identities and are found again.
#include <gtest/gtest.h>

#include <vector>

#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/TrackingStep.h"
#include "testsupport/AllocCount.h"
#include "testsupport/DemoAccuracy.h"
#include "testsupport/TrackerOptionsScope.h"
#include "vlImage/vlDemoScene.h"

namespace tl {
namespace {

struct RoomRun {
    explicit RoomRun(int partial = 0) {
        useTrainedModel(scene);
        adapter.start();
        options.room(1).partial(partial);
        bm.init(scene.getWidth(), scene.getHeight());
    }
    ~RoomRun() { useDemoFleshModel(); }
    TrackerOptionsScope options;
    vlDemoScene scene{640, 480, 2, vlDemoScene::Room};
    FleshAdapter adapter;
    BlobMan bm;
};

TEST(BlobManRoom, KeepsIdentitiesThroughTheCycle) {
    RoomRun r;
    DemoAccuracyRun run(r.scene);
    const DemoAccuracy a = run.run(r.bm, 0, vlDemoScene::cycleFrames, &r.adapter);
    EXPECT_EQ(a.swapFrames, 0);
    EXPECT_GT(a.within10Share(), 0.95);
    EXPECT_LT(a.medianError(), 1.5);
}

// A hand that leaves the view across the fruit bowl is lost with it: the
// manager waits instead of keeping a part on the fruit, and takes the hand
// up again when it returns.
TEST(BlobManRoom, AHandLeavingAcrossTheFruitIsNotLeftOnIt) {
    RoomRun r;
    DemoAccuracyRun run(r.scene);
    run.run(r.bm, 0, 520, &r.adapter);  // the right hand is out of view from frame 506
    EXPECT_EQ(r.bm.mode, TrackerMode::Initialise);
    const DemoAccuracy back = run.run(r.bm, 520, 80, &r.adapter);
    EXPECT_GT(back.eligible, 20);
    EXPECT_GT(back.within10Share(), 0.9);
}

// The same with -partial (the adapter then widens its colour spread to take
// both hands whole): while a hand is out of view no part is published
// for it on the fruit bowl it left across, the visible parts stay valid,
// and the hand is taken up within a few frames of its return. With all
// three in view the room's own bar holds, through the light drop too.
TEST(BlobManRoom, PartialFollowsAHandOutOfViewAndBack) {
    RoomRun r(1);
    DemoAccuracyRun run(r.scene);
    const PartialAccuracy a = run.run2(r.bm, 0, vlDemoScene::cycleFrames, &r.adapter);
    EXPECT_GT(a.oneOut, 50);
    EXPECT_LE(a.outValidShare(), 0.02);
    EXPECT_GE(a.visibleShare(), 0.95);
    EXPECT_EQ(a.unreturned, 0);
    EXPECT_LE(a.worstReturn, 5);
    // Hands followed as one through a contact are named by colour after.
    EXPECT_GE(a.allInShare(), 0.95);
}

// The room's work per frame under -partial (the adapter learning from the
// parts there, the search off the clutter for a hand that left) allocates
// nothing once running: counted while the right hand leaves across the
// fruit bowl and comes back, on frames rendered beforehand.
TEST(BlobManRoom, PartialAllocatesNothingPerFrame) {
    RoomRun r(1);
    DemoAccuracyRun run(r.scene);
    run.run2(r.bm, 0, 490, &r.adapter);
    const int w = r.scene.getWidth(), h = r.scene.getHeight();
    std::vector<std::vector<unsigned char>> bytes(90, std::vector<unsigned char>(2u * w * h));
    std::vector<vliYUVImageRef> frames;
    for (int k = 0; k < 90; ++k) {
        r.scene.render(490 + k, bytes[k].data());
        frames.emplace_back(w, h, bytes[k].data());
    }
    int searched = 0;
    TrackingStep step(r.bm, &r.adapter);
    AllocCount::Scope scope;
    for (vliYUVImageRef& image : frames) {
        const FrameResult& result = step.run(image);
        searched += result.state == TrackerMode::Track && !result.valid[2];
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(searched, 20);
}

// Without the room's choice the same model and adapter seed a hand on the
// clutter at the frame's edge on the first frame.
TEST(BlobManRoom, TheEdgeRuleTakesClutterForAHand) {
    RoomRun r;
    r.options.room(0);
    DemoAccuracyRun run(r.scene);
    const DemoAccuracy a = run.run(r.bm, 0, 30, &r.adapter);
    EXPECT_LT(a.within10Share(), 0.5);
}

}  // namespace
}  // namespace tl
