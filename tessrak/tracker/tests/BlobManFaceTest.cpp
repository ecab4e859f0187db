// With a detected face (BlobMan::face) every size and place of a part is
// measured against it: the head is the flesh on the face, whatever its size
// and wherever the face is; nothing on the face is a hand; a hand is a share
// of the face within an arm's reach; a head off a fresh face and a hand the
// size of a wall are not believed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessrak/tracker/PartConfidence.h"
#include "tessrak/tracker/PartSearch.h"
#include "testsupport/BlobManScene.h"
#include "testsupport/TrackerOptionsScope.h"

namespace tl {
namespace {

// The detector's box on a head painted as r: about the ellipse's inner
// rectangle, as a face box sits inside the head's skin.
FaceAnchor faceOn(const Region& r) {
    FaceAnchor f;
    f.known = 1;
    f.u = static_cast<real>(r.u);
    f.v = static_cast<real>(r.v);
    f.width = static_cast<real>(1.6 * r.ru);
    f.height = static_cast<real>(1.6 * r.rv);
    return f;
}

class BlobManFace : public BlobManOnAFrame {
  protected:
    void SetUp() override {
        BlobManOnAFrame::SetUp();
        options.partial(1);
    }

    // Runs `frames` frames of the regions with the face at `face`.
    void run(const std::vector<Region>& regions, const FaceAnchor& face, int frames = 5) {
        bm.face = face;
        for (int k = 0; k < frames; ++k) {
            FrameMaker frame(W, H);
            for (const Region& r : regions) paint(frame, r);
            bm.process(frame.image());
        }
    }

    bool validNear(int part, const Region& r, double tol = 3.0) {
        if (!bm.partValid[part]) return false;
        const qmVectorRef& m = bm.parts[part]->computeSpatial().mean;
        return std::hypot(m[0] - r.u, m[1] - r.v) <= tol;
    }

    TrackerOptionsScope options;
};

// A face broken up by the shadows of brows and nose: the forehead above,
// each cheek below. Without a face the forehead is the head and each cheek
// looks like a hand beside it; on a detected face no piece is ever a hand.
TEST_F(BlobManFace, APieceOfTheFaceIsNeverAHand) {
    const Region forehead = {160, 38, 20, 10};
    const Region cheeks[2] = {{145, 74, 8, 12}, {175, 74, 8, 12}};
    bm.face = faceOn({160, 58, 24, 30});
    for (int k = 0; k < 10; ++k) {
        FrameMaker frame(W, H);
        paint(frame, forehead);
        for (const Region& c : cheeks) paint(frame, c);
        bm.process(frame.image());
        EXPECT_FALSE(bm.partValid[1]) << "frame " << k;
        EXPECT_FALSE(bm.partValid[2]) << "frame " << k;
        EXPECT_TRUE(validNear(0, forehead)) << "frame " << k;
    }
}

// Hair, a neck or a shirt of the skin's colour joined to the face: the grown
// head's centre rides up or down with them, the face's does not. On a
// detected face the head is where its skin on the face is, between the
// detector's looks too, as the head moves.
TEST_F(BlobManFace, HairOfTheSkinsColourDoesNotPullTheHeadOffTheFace) {
    const Region face = {160, 80, 14, 18};
    const Region hair = {160, 56, 17, 12};
    for (int withFace : {0, 1}) {
        bm.restart();
        bm.face = withFace ? faceOn(face) : FaceAnchor();
        for (int k = 0; k < 12; ++k) {
            // Moving sideways a pixel a frame after the box was seen.
            const int du = k > 4 ? k - 4 : 0;
            FrameMaker frame(W, H);
            paint(frame, {hair.u + du, hair.v, hair.ru, hair.rv});
            paint(frame, {face.u + du, face.v, face.ru, face.rv});
            bm.process(frame.image());
            if (k < 4) continue;
            const Region now = {face.u + du, face.v, face.ru, face.rv};
            if (withFace)
                EXPECT_TRUE(validNear(0, now, 2.5)) << "frame " << k;
            else
                EXPECT_FALSE(validNear(0, now, 4)) << "frame " << k << ": no hair drawn?";
        }
    }
}

// The search's own verdict, region by region: whatever lies on the face box
// is no hand, however hand-like its size and shape.
TEST(PartSearchFace, NothingOnTheFaceIsAHand) {
    PartPlace place;
    place.width = 320;
    place.height = 240;
    place.face = faceOn({160, 60, 20, 26});
    struct Case {
        const char* name;
        real u, v;
        int hand;
    };
    for (const Case& c : {Case{"centre", 160, 60, 0}, Case{"cheek", 150, 70, 0},
                          Case{"chin", 165, 78, 0}, Case{"beside", 205, 80, 1}}) {
        PartRegion r;
        // A round, filled region of about a third of the face.
        r.count = 60;
        r.u = c.u;
        r.v = c.v;
        r.suu = r.svv = 20;
        if (c.hand) {
            EXPECT_GE(PartSearch::score(1, r, place), 0) << c.name;
            continue;
        }
        for (int part : {1, 2}) EXPECT_LT(PartSearch::score(part, r, place), 0) << c.name << part;
    }
}

// Another face the detector saw (a portrait, somebody further back) is no
// hand either: a region on it, that would be one elsewhere, is refused.
TEST(PartSearchFace, NothingOnAnotherFaceIsAHand) {
    PartPlace place;
    place.width = 320;
    place.height = 240;
    place.face = faceOn({160, 60, 20, 26});
    PartRegion r;
    r.count = 60;
    r.u = 110;
    r.v = 90;
    r.suu = r.svv = 20;
    EXPECT_GE(PartSearch::score(2, r, place), 0) << "no hand at all?";
    place.others.count = 1;
    place.others.faces[0] = faceOn({112, 88, 9, 11});
    EXPECT_LT(PartSearch::score(2, r, place), 0);
    // A hand just off that face is a hand again.
    r.u = 110;
    r.v = 110;
    EXPECT_GE(PartSearch::score(2, r, place), 0);
}

// A hand that grew onto a portrait while tracked is let go there.
TEST_F(BlobManFace, AHandOnAnotherFaceIsLost) {
    const Region head = {160, 60, 12, 15}, left = {200, 110, 7, 8}, right = {110, 100, 7, 8};
    run({head, left, right}, faceOn(head));
    ASSERT_TRUE(validNear(2, right)) << "the hand is not tracked to begin with";
    bm.otherFaces.count = 1;
    bm.otherFaces.faces[0] = faceOn(right);
    run({head, left, right}, faceOn(head));
    EXPECT_FALSE(bm.partValid[2]);
    EXPECT_TRUE(validNear(1, left));
    EXPECT_TRUE(validNear(0, head));
}

// A person about 3 m away: a head 16 px tall low in the picture, hands of a
// third of it. The face says where and how big the head is.
TEST_F(BlobManFace, ASmallHeadFarAwayIsTheHead) {
    const Region head = {200, 170, 7, 8}, left = {222, 195, 5, 6}, right = {178, 195, 5, 6};
    run({head, left, right}, faceOn(head));
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_TRUE(validNear(0, head, 2));
}

// Further still, hands are a few pixels, fewer than a part needs without a
// face; with one, the least part is a share of the face.
TEST_F(BlobManFace, TheHandsOfAPersonFarAwayAreHands) {
    const Region head = {200, 170, 6, 7}, left = {218, 192, 4.5, 4.5}, right = {182, 192, 4.5, 4.5};
    run({head, left, right}, faceOn(head));
    EXPECT_TRUE(validNear(0, head, 2));
    EXPECT_TRUE(validNear(1, left, 2));
    EXPECT_TRUE(validNear(2, right, 2));
}

// A bigger, higher skin-coloured thing (a portrait, a wooden panel) away from
// the face does not take the head.
TEST_F(BlobManFace, ABackgroundRegionOffTheFaceDoesNotTakeTheHead) {
    const Region thing = {60, 40, 22, 28}, head = {210, 100, 14, 18};
    const Region left = {245, 150, 9, 11}, right = {175, 150, 9, 11};
    run({thing, head, left, right}, faceOn(head));
    EXPECT_TRUE(validNear(0, head));
    for (int i = 1; i < 3; ++i)
        EXPECT_FALSE(validNear(i, thing, 10)) << "part " << i << " on the background region";
}

// Confidence against the face, piece by piece: a solid round part as in
// PartConfidenceTest, judged as head or hand at several places and sizes.
struct ClaimCase {
    const char* name;
    int part;
    real u, v;     // the part's centre
    int pixels;    // its sampled pixels
    int age;       // frames since the face was confirmed
    real atLeast;  // the confidence is at least this
    real atMost;   // and at most this
};

class PartConfidenceFace : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(PartConfidenceFace, FallsWhenAPartIsNotWhatItClaims) {
    const ClaimCase c = GetParam();
    PartConfidence::Evidence e;
    e.part = c.part;
    e.u = c.u;
    e.v = c.v;
    e.pixels = c.pixels;
    // A solid ellipse: pi sqrt(suu svv) sampled pixels at step 2.
    const real sd2 = static_cast<real>(c.pixels) / 3.14159265f;
    e.suu = e.svv = sd2;
    // A face box of 40 x 50 pixels: 500 sampled pixels.
    e.face.known = 1;
    e.face.u = 160;
    e.face.v = 60;
    e.face.width = 40;
    e.face.height = 50;
    e.face.age = c.age;
    const real conf = PartConfidence::of(e, static_cast<real>(c.pixels));
    EXPECT_GE(conf, c.atLeast);
    EXPECT_LE(conf, c.atMost);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, PartConfidenceFace,
    ::testing::Values(ClaimCase{"HeadOnTheFace", 0, 162, 64, 500, 0, 0.9f, 1},
                      ClaimCase{"HeadBesideTheFace", 0, 230, 60, 500, 0, 0, 0.05f},
                      ClaimCase{"HeadOffAStaleFace", 0, 230, 60, 500, 100, 0.9f, 1},
                      ClaimCase{"HandOfHalfAFace", 1, 230, 140, 250, 0, 0.9f, 1},
                      ClaimCase{"HandTheSizeOfAWall", 1, 230, 140, 2500, 0, 0, 0.05f},
                      ClaimCase{"WallEvenWithAStaleFace", 2, 90, 140, 2500, 100, 0, 0.05f}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a face the same wall-sized hand is judged by its shape and its
// own recent size alone, as before.
TEST(PartConfidenceFace, WithoutAFaceSizeIsItsOwn) {
    PartConfidence::Evidence e;
    e.part = 1;
    e.pixels = 2500;
    e.suu = e.svv = 2500 / 3.14159265f;
    EXPECT_GT(PartConfidence::of(e, 2500), 0.9f);
}

}  // namespace
}  // namespace tl
