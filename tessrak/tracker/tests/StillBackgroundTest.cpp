// The still room behind the person: what stays the same outside the person
// for StillBackground::settleFrames frames is painted out of the tracker's
// copy of the frame, whatever its colour; the tracked parts and the face are
// never learnt; the wall a hand uncovers is known at once; slow light is
// followed and a jump of light learnt anew. On the tracker, a hand grown
// into a wall of the skin's colour comes free of it once the wall is learnt.
#include <gtest/gtest.h>

#include <cmath>

#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/StillBackground.h"
#include "tessrak/tracker/TrackingStep.h"
#include "testsupport/AllocCount.h"
#include "testsupport/BlobManScene.h"
#include "testsupport/TrackerOptionsScope.h"

namespace tl {
namespace {

// Whether the tracker's copy shows the pixel as it is in the frame (else it
// is painted out as the room).
bool shown(const vliYUVImageRef& frame, const vliYUVImageRef& seen, int u, int v) {
    return seen.getPixel(u, v).y == frame.getPixel(u, v).y &&
           seen.getPixel(u, v).u == frame.getPixel(u, v).u;
}

class StillBackgroundTest : public BlobManOnAFrame {
  protected:
    // n frames of f through the background with bm's parts and face kept.
    vliYUVImageRef& see(FrameMaker& frame, int n) {
        vliYUVImageRef* seen = nullptr;
        for (int k = 0; k < n; ++k) seen = &background.mask(frame.image(), bm);
        return *seen;
    }

    StillBackground background;
};

TEST_F(StillBackgroundTest, WhatStaysTheSameBecomesTheRoom) {
    // A wall of the skin's colour and the plain background, both still.
    f.fillRect(200, 40, 80, 120, FrameMaker::flesh());
    const int settle = StillBackground::settleFrames;
    vliYUVImageRef& before = see(f, settle - 1);
    EXPECT_TRUE(shown(f.image(), before, 240, 100));
    EXPECT_EQ(background.roomShare(), 0);
    vliYUVImageRef& after = see(f, 2);
    for (int u : {40, 240}) EXPECT_FALSE(shown(f.image(), after, u, 100)) << u;
    EXPECT_GT(background.roomShare(), 0.99);
    // Painted out, the wall is no flesh to the tracker.
    Pixel pixel;
    pixel.coords.u = 240;
    pixel.coords.v = 100;
    pixel.set(after);
    EXPECT_EQ(pixel.classify(BlobMan::fleshClass), 0);
    EXPECT_GT(background.roomShare(200, 40, 80, 120), 0.99);
}

TEST_F(StillBackgroundTest, WhatAHandUncoversIsTheRoomAtOnce) {
    see(f, StillBackground::settleFrames + 1);
    // A hand passes over the learnt room for a few frames, then goes.
    FrameMaker withHand(W, H);
    withHand.fillEllipse(100, 120, 15, 18, FrameMaker::flesh());
    vliYUVImageRef& over = see(withHand, 5);
    EXPECT_TRUE(shown(withHand.image(), over, 100, 120));
    EXPECT_FALSE(shown(withHand.image(), over, 140, 120));
    EXPECT_GT(background.movedShare(92, 110, 16, 20, 10), 0.95);
    EXPECT_LT(background.movedShare(200, 102, 30, 36, 10), 0.01);
    vliYUVImageRef& gone = see(f, 1);
    EXPECT_FALSE(shown(f.image(), gone, 100, 120));
}

TEST_F(StillBackgroundTest, FollowsSlowLightAndLearnsAJumpAnew) {
    f.fillRect(200, 40, 80, 120, FrameMaker::flesh());
    see(f, StillBackground::settleFrames + 1);
    // A code value brighter a frame for 20 frames: still the room.
    vliYUVPixel wall = FrameMaker::flesh();
    for (int k = 0; k < 20; ++k) {
        wall.y++;
        f.fillRect(200, 40, 80, 120, wall);
        EXPECT_FALSE(shown(f.image(), see(f, 1), 240, 100)) << k;
    }
    // Forty brighter at once: the tracker sees it until it has settled.
    wall.y += 40;
    f.fillRect(200, 40, 80, 120, wall);
    EXPECT_TRUE(shown(f.image(), see(f, StillBackground::settleFrames - 1), 240, 100));
    EXPECT_FALSE(shown(f.image(), see(f, 2), 240, 100));
}

TEST_F(StillBackgroundTest, ThePersonIsNeverLearnt) {
    TrackerOptionsScope options;
    options.partial(1);
    const Region head = headAt(), left = handAt(90), right = handAt(230);
    paintPerson(f, head, left, right);
    bm.face.known = 1;
    bm.face.u = static_cast<real>(head.u);
    bm.face.v = static_cast<real>(head.v);
    bm.face.width = static_cast<real>(1.6 * head.ru);
    bm.face.height = static_cast<real>(1.6 * head.rv);
    TrackingStep step(bm, nullptr, &background);
    // A person who does not move at all, for three times the settling.
    for (int k = 0; k < 3 * StillBackground::settleFrames; ++k) step.run(f.image());
    for (int part = 0; part < 3; ++part) EXPECT_TRUE(bm.partValid[part]) << part;
    vliYUVImageRef& seen = background.mask(f.image(), bm);
    for (const Region& r : {head, left, right})
        EXPECT_TRUE(shown(f.image(), seen, int(r.u), int(r.v))) << r.u;
    EXPECT_FALSE(shown(f.image(), seen, 20, 20));
}

TEST_F(StillBackgroundTest, AFaceLearntBeforeItWasFoundIsStillShown) {
    const Region head = headAt();
    paint(f, head);
    // Watched while nobody was tracked: the face is the room's by now.
    for (int k = 0; k <= StillBackground::settleFrames; ++k) background.watch(f.image());
    EXPECT_GT(background.roomShare(int(head.u) - 10, int(head.v) - 10, 20, 20), 0.99);
    bm.face.known = 1;
    bm.face.u = static_cast<real>(head.u);
    bm.face.v = static_cast<real>(head.v);
    bm.face.width = bm.face.height = 30;
    vliYUVImageRef& seen = background.mask(f.image(), bm);
    EXPECT_TRUE(shown(f.image(), seen, int(head.u), int(head.v)));
    EXPECT_FALSE(shown(f.image(), seen, int(head.u), int(head.v) + 24));
}

// A hand held against a wall of the skin's colour (a wooden door, a brick
// wall) grows into it; once the wall is learnt the hand is a hand again.
TEST_F(StillBackgroundTest, AHandComesFreeOfAWallOfTheSkinsColour) {
    TrackerOptionsScope options;
    options.partial(1);
    // The wall is brighter than the skin but still flesh to the model.
    setColourModel(BlobMan::fleshClass, FrameMaker::flesh(), 10);
    vliYUVPixel wall = FrameMaker::flesh();
    wall.y += 20;
    // The right hand (parts[2]) is the one on the image's left.
    const Region head = headAt(), other = handAt(230);
    bm.face.known = 1;
    bm.face.u = static_cast<real>(head.u);
    bm.face.v = static_cast<real>(head.v);
    bm.face.width = static_cast<real>(1.6 * head.ru);
    bm.face.height = static_cast<real>(1.6 * head.rv);
    for (int withRoom : {0, 1}) {
        StillBackground room;
        TrackingStep step(bm, nullptr, withRoom ? &room : nullptr);
        bm.restart();
        int freed = 0;
        for (int k = 0; k < 3 * StillBackground::settleFrames; ++k) {
            // The hand moves up and down along the wall's edge.
            const Region hand = handAt(68, 150 + 20 * std::sin(0.2 * k));
            FrameMaker frame(W, H);
            frame.fillRect(0, 60, 54, 180, wall);
            paintPerson(frame, head, other, hand);
            step.run(frame.image());
            if (k < 2 * StillBackground::settleFrames || !bm.partValid[2]) continue;
            const qmVectorRef& m = bm.parts[2]->computeSpatial().mean;
            freed += std::hypot(m[0] - hand.u, m[1] - hand.v) < 3;
        }
        if (withRoom)
            EXPECT_EQ(freed, StillBackground::settleFrames);
        else
            EXPECT_EQ(freed, 0) << "the wall did not hold the hand";
    }
}

TEST_F(StillBackgroundTest, AllocatesNothingOnceSized) {
    see(f, 1);
    AllocCount::Scope scope;
    see(f, 2 * StillBackground::settleFrames);
    background.watch(f.image());
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace tl
