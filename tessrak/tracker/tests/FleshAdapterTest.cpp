// The adapting flesh model on the room scene. The parts are handed to the
// adapter where the scene says they are (its ground-truth labels), so these
// tests prove the adapter alone: it follows the light drop and the white
// balance drift, and refuses a part that sits on a skin-coloured board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/FrameResult.h"
#include "tessrak/tracker/Pixel.h"
#include "testsupport/AllocCount.h"
#include "testsupport/DemoAccuracy.h"
#include "testsupport/TrackerOptionsScope.h"
#include "vlImage/vlDemoScene.h"

namespace tl {
namespace {

class FleshAdapterRoom : public testing::Test {
  protected:
    void SetUp() override {
        bm.init(W, H);
        render(0);
        // The model a user trains on frame 0 with a box on the face.
        FleshFit fit;
        std::string why;
        const vlDemoPart& head = truth.part[0];
        ASSERT_EQ(fit.fit(image, int(head.u) - 12, int(head.v) - 16, 24, 32, why), 0) << why;
        for (int k = 0; k < 3; ++k) trainedMean[k] = real(fit.mean[k]);
        for (int k = 0; k < 9; ++k) trainedInv[k] = real(fit.invCovariance[k]);
        useTrained();
        adapter.start();
    }
    void useTrained() {
        qmMatrixRef invRef;
        invRef.set(3, 3, trainedInv);
        BlobMan::setFleshStats(qmVectorRef(3, trainedMean), invRef);
    }

    // Plays frames first ... last with the parts where the scene has them;
    // returns how many updates were accepted.
    long play(long first, long last, int onBoard = 0) {
        long accepted = 0;
        for (long n = first; n <= last; ++n) {
            render(n);
            for (int i = 0; i < 3; ++i) placePart(i, vlDemoScene::LabelHead + i);
            // The right hand's part put on the sideboard at the lower right.
            if (onBoard) placePart(2, 250, 205, 280, 235);
            accepted += adapter.update(bm, frame(1)) == FleshAdapter::Accepted;
        }
        return accepted;
    }

    double distanceFromStart() const {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = adapter.getMean()[k] - adapter.getStartMean()[k];
            d2 += d * d;
        }
        return std::sqrt(d2);
    }
    void TearDown() override { useDemoFleshModel(); }

    // The frame with the parts as placed, as a step would describe it: a
    // tracking step or not, each part valid as the manager has it.
    const FrameResult& frame(int tracked) {
        result = FrameResult();
        result.processed = 1;
        result.frame = &image;
        result.stateBefore = tracked ? TrackerMode::Track : TrackerMode::Initialise;
        result.state = TrackerMode::Track;
        result.options = TrackerOptions::current();
        for (int i = 0; i < 3; ++i) result.valid[i] = bm.partValid[i];
        return result;
    }
    TrackerOptionsScope options;
    FrameResult result;

    void render(long n) { scene.render(n, bytes.data(), &truth); }

    // Part i's pixels are those the scene labels as part `label`.
    void placePart(int i, int label) {
        coords[i].clear();
        const int n = W * H;
        for (int p = 0; p < n; ++p)
            if (scene.labels()[p] == label) coords[i].push_back(Coords(p % W, p / W));
        fill(i);
    }
    // Part i's pixels are the rectangle's.
    void placePart(int i, int u0, int v0, int u1, int v1) {
        coords[i].clear();
        for (int v = v0; v < v1; ++v)
            for (int u = u0; u < u1; ++u) coords[i].push_back(Coords(u, v));
        fill(i);
    }
    void fill(int i) {
        Blob& b = *bm.parts[i];
        b.coordList.clear();
        for (Coords& c : coords[i]) b.coordList.append(&c);
        b.spatialFlag = 0;
    }

    // The share of part i's labelled pixels the current flesh model accepts.
    double acceptedShare(int label) {
        long n = 0, ok = 0;
        for (int p = 0; p < W * H; ++p) {
            if (scene.labels()[p] != label) continue;
            Pixel px;
            px.coords = Coords(p % W, p / W);
            px.set(image);
            ++n;
            ok += px.classify(BlobMan::fleshClass);
        }
        return n ? double(ok) / n : 0;
    }

    // The share of the rectangle's background pixels the model accepts.
    double acceptedShare(int u0, int v0, int u1, int v1) {
        long n = 0, ok = 0;
        for (int v = v0; v < v1; ++v)
            for (int u = u0; u < u1; ++u) {
                if (scene.labels()[v * W + u] != vlDemoScene::LabelBackground) continue;
                Pixel px;
                px.coords = Coords(u, v);
                px.set(image);
                ++n;
                ok += px.classify(BlobMan::fleshClass);
            }
        return n ? double(ok) / n : 0;
    }

    static constexpr int W = 320, H = 240;
    vlDemoScene scene{640, 480, 2, vlDemoScene::Room};
    std::vector<unsigned char> bytes = std::vector<unsigned char>(W * H * 2);
    vliYUVImageRef image{W, H, bytes.data()};
    vlDemoTruth truth;
    BlobMan bm;
    FleshAdapter adapter;
    std::vector<Coords> coords[3];
    real trainedMean[3];
    real trainedInv[9];
};

// From frame 30 (full light) through the 30 % drop (frames 45 to 60) into
// the dim stretch: the adapted model keeps the face and the hands where the
// trained one loses them.
TEST_F(FleshAdapterRoom, FollowsALightDrop) {
    EXPECT_EQ(play(30, 75), 46);
    ASSERT_NEAR(truth.light, 0.7, 1e-9);
    for (int label : {vlDemoScene::LabelHead, vlDemoScene::LabelLeftHand}) {
        const double adapted = acceptedShare(label);
        useTrained();
        const double trained = acceptedShare(label);
        SCOPED_TRACE(label);
        EXPECT_GT(adapted, 0.8);
        EXPECT_LT(trained, adapted - 0.3);
        adapter.start();
        play(30, 75);
    }
}

// A slow shift of the white balance: from frame 30 to frame 150 (both in
// full light) the skin's chroma moves by the shift the scene reports, and so
// does the model's mean.
TEST_F(FleshAdapterRoom, FollowsAWhiteBalanceDrift) {
    play(1, 30);
    const double u30 = adapter.getMean()[1], v30 = adapter.getMean()[2];
    const double wbU30 = truth.wbU, wbV30 = truth.wbV;
    play(31, 150);
    ASSERT_DOUBLE_EQ(truth.light, 1.0);
    ASSERT_GT(std::fabs(truth.wbU - wbU30), 3.0);
    EXPECT_NEAR(adapter.getMean()[1] - u30, truth.wbU - wbU30, 1.0);
    EXPECT_NEAR(adapter.getMean()[2] - v30, truth.wbV - wbV30, 1.0);
}

// A hand's part that slides onto the wooden sideboard (a colour the trained
// model accepts) does not drag the model: every such frame is refused and
// the mean stays where it was.
TEST_F(FleshAdapterRoom, RefusesToMoveOntoASkinColouredBoard) {
    EXPECT_EQ(play(120, 139), 20);  // full light from frame 120 on
    double before[3];
    for (int k = 0; k < 3; ++k) before[k] = adapter.getMean()[k];
    const long refused = adapter.refused;
    EXPECT_EQ(play(140, 199, 1), 0);
    EXPECT_EQ(adapter.refused - refused, 60);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(adapter.getMean()[k], before[k]);
}

// With no parts tracked (a collision, a hand out of view) the model follows
// the whole frame's light: from full light (frame 30, the last accepted
// frame) through the 30 % drop, the face and the hands stay accepted.
TEST_F(FleshAdapterRoom, FollowsTheLightWithNoPartsTracked) {
    play(1, 30);
    for (long n = 31; n <= 75; ++n) {
        render(n);
        EXPECT_EQ(adapter.update(bm, frame(0)), FleshAdapter::NotTracked);
    }
    ASSERT_NEAR(truth.light, 0.7, 1e-9);
    EXPECT_EQ(adapter.refused, 0);
    for (int label :
         {vlDemoScene::LabelHead, vlDemoScene::LabelLeftHand, vlDemoScene::LabelRightHand}) {
        SCOPED_TRACE(label);
        EXPECT_GT(acceptedShare(label), 0.6);
    }
    useTrained();
    EXPECT_LT(acceptedShare(vlDemoScene::LabelLeftHand), 0.3);
}

// The trained model is widened along brightness before colour: it takes
// most of the hands (darker than the face) and little of the wooden boards
// and the skin-coloured box, whose colour differs from skin in chroma.
TEST_F(FleshAdapterRoom, TrainedModelTakesTheHandsNotTheBoards) {
    FleshFit fit;
    std::string why;
    const vlDemoPart& head = truth.part[0];
    ASSERT_EQ(fit.fit(image, int(head.u) - 12, int(head.v) - 16, 24, 32, why), 0) << why;
    EXPECT_GT(fit.lumaScale, fit.scale);
    EXPECT_GT(acceptedShare(vlDemoScene::LabelLeftHand), 0.75);
    EXPECT_GT(acceptedShare(vlDemoScene::LabelRightHand), 0.75);
    struct Area {
        const char* what;
        int u0, v0, u1, v1;
    };
    for (const Area& a : {Area{"sideboard", 250, 205, 280, 235}, Area{"box", 268, 68, 295, 92}}) {
        SCOPED_TRACE(a.what);
        EXPECT_LT(acceptedShare(a.u0, a.v0, a.u1, a.v1), 0.1);
    }
}

// After a long stretch of refused frames the start model comes back.
TEST_F(FleshAdapterRoom, FallsBackToTheStartModel) {
    play(30, 75);
    ASSERT_GT(distanceFromStart(), 5.0);
    const int saved = FleshAdapter::fallbackFrames;
    FleshAdapter::fallbackFrames = 20;
    for (int k = 0; k < 20; ++k) adapter.update(bm, frame(0));
    FleshAdapter::fallbackFrames = saved;
    EXPECT_EQ(adapter.fallbacks, 1);
    EXPECT_EQ(distanceFromStart(), 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(BlobMan::fleshMean[k], trainedMean[k]);
}

// A frame in which a part holds no pixels (a hand lost under -partial) is
// not a frame to learn from.
TEST_F(FleshAdapterRoom, NeedsAllThreeParts) {
    play(120, 121);
    render(122);
    placePart(0, vlDemoScene::LabelHead);
    placePart(1, vlDemoScene::LabelLeftHand);
    bm.parts[2]->coordList.clear();
    bm.parts[2]->spatialFlag = 0;
    EXPECT_EQ(adapter.update(bm, frame(1)), FleshAdapter::NotTracked);
}

// Under -partial, while a hand is away the head and the other hand carry the
// light through the drop, each standing in for the parts' pool by its
// remembered place against it; the hand that comes back learns its place
// anew and is not refused for it.
TEST_F(FleshAdapterRoom, PartialFollowsALightDropWithAHandAway) {
    options.partial(1);
    for (int& v : bm.partValid) v = 1;
    play(20, 30);
    bm.partValid[2] = 0;
    long accepted = 0;
    for (long n = 31; n <= 75; ++n) {
        render(n);
        placePart(0, vlDemoScene::LabelHead);
        placePart(1, vlDemoScene::LabelLeftHand);
        bm.parts[2]->coordList.clear();
        bm.parts[2]->spatialFlag = 0;
        accepted += adapter.update(bm, frame(1)) == FleshAdapter::Accepted;
    }
    ASSERT_NEAR(truth.light, 0.7, 1e-9);
    EXPECT_GE(accepted, 40);
    for (int label :
         {vlDemoScene::LabelHead, vlDemoScene::LabelLeftHand, vlDemoScene::LabelRightHand}) {
        SCOPED_TRACE(label);
        EXPECT_GT(acceptedShare(label), 0.8);
    }
    bm.partValid[2] = 1;
    EXPECT_EQ(play(76, 77), 2);
    // Without the head nothing is learnt from the hands.
    bm.partValid[0] = 0;
    render(78);
    placePart(1, vlDemoScene::LabelLeftHand);
    placePart(2, vlDemoScene::LabelRightHand);
    EXPECT_EQ(adapter.update(bm, frame(1)), FleshAdapter::NotTracked);
}

TEST_F(FleshAdapterRoom, UpdateAllocatesNothing) {
    play(30, 31);
    adapter.update(bm, frame(0));  // sizes the frame's samples once
    AllocCount::Scope scope;
    for (int k = 0; k < 10; ++k) {
        adapter.update(bm, frame(1));
        adapter.update(bm, frame(0));
        adapter.update(bm, frame(0));
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace tl
