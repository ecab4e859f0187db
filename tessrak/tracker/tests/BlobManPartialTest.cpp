// Each part on its own (partialMode): a hand that leaves the view is
// invalid while head and other hand stay tracked, and is taken up again
// when it returns; an initialisation with two parts in view gives the head
// and that hand on its side; confidence falls as a part shrinks or is
// contested; nobody is reported where nothing forms a head.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tessrak/tracker/PartConfidence.h"
#include "testsupport/AllocCount.h"
#include "testsupport/BlobManScene.h"
#include "testsupport/DemoAccuracy.h"
#include "testsupport/TrackerOptionsScope.h"

namespace tl {
namespace {

class BlobManPartial : public BlobManOnAFrame {
  protected:
    void SetUp() override {
        BlobManOnAFrame::SetUp();
        options.partial(1);
    }
    TrackerOptionsScope options;

    // Frame k: the regions to paint (a region with ru 0 is left out).
    using Clip = std::function<void(int k, Region& head, Region& left, Region& right)>;

    void step(const Clip& clip, int k) {
        FrameMaker f(W, H);
        Region head = headAt(), left = handAt(250), right = handAt(70);
        clip(k, head, left, right);
        for (const Region& r : {head, left, right})
            if (r.ru > 0) paint(f, r);
        ASSERT_EQ(bm.process(f.image()), 0);
        last = {head, left, right};
    }

    bool validNear(int part, const Region& r, double tol = 3.0) {
        if (!bm.partValid[part]) return false;
        const qmVectorRef& m = bm.parts[part]->computeSpatial().mean;
        return std::hypot(m[0] - r.u, m[1] - r.v) <= tol;
    }

    struct {
        Region head, left, right;
    } last;
};

const Region kNone = {0, 0, 0, 0};

// The left hand (on the image's right) moves out at the right edge, stays
// out, and comes back; head and right hand stay still.
TEST_F(BlobManPartial, HandLeavingAndReturningIsTakenUpAgain) {
    const Clip clip = [](int k, Region&, Region& left, Region&) {
        // In from 0 to 9, out (beyond the edge) from 20 to 39, back by 50.
        double u = 250;
        if (k >= 10 && k < 20) u = 250 + 10 * (k - 9);
        if (k >= 20 && k < 40) u = 400;
        if (k >= 40 && k < 50) u = 400 - 15 * (k - 39);
        left = handAt(u < 250 ? 250 : u);
    };
    int returnedAt = -1;
    for (int k = 0; k < 60; ++k) {
        step(clip, k);
        if (k < 10) {
            EXPECT_TRUE(validNear(1, last.left)) << "frame " << k;
        }
        // Out of view: the other two go on, valid where they are.
        if (k >= 20 && k < 40) {
            EXPECT_TRUE(validNear(0, last.head)) << "frame " << k;
            EXPECT_TRUE(validNear(2, last.right)) << "frame " << k;
            EXPECT_FALSE(bm.partValid[1]) << "frame " << k;
            EXPECT_EQ(bm.mode, 1) << "frame " << k;
            EXPECT_EQ(bm.personExists, 1) << "frame " << k;
        }
        // Back in full view from frame 50 (u 250 + 15 = 265 at 49).
        if (k >= 47 && returnedAt < 0 && validNear(1, last.left)) returnedAt = k;
    }
    ASSERT_GE(returnedAt, 0) << "the returning hand was never taken up";
    EXPECT_LE(returnedAt, 50 + 5);
    EXPECT_TRUE(validNear(1, last.left));
    EXPECT_TRUE(validNear(2, last.right));
}

// A skin-coloured thing beside where the hand left was in view all along:
// it is the room, not the hand, and the hand comes back as a new region.
TEST_F(BlobManPartial, LostHandIsNotTakenUpFromWhatWasAlreadyThere) {
    const Region thing = {290, 215, 12, 14};
    auto frame = [&](int k) {
        FrameMaker f(W, H);
        paint(f, headAt());
        paint(f, handAt(70));
        paint(f, thing);
        // The left hand goes out at the right edge at frame 5, back at 25.
        if (k < 5 || k >= 25) paint(f, handAt(250));
        return bm.process(f.image());
    };
    for (int k = 0; k < 5; ++k) frame(k);
    ASSERT_TRUE(validNear(1, handAt(250)));
    for (int k = 5; k < 25; ++k) {
        frame(k);
        EXPECT_FALSE(bm.partValid[1]) << "frame " << k;
        EXPECT_TRUE(validNear(2, handAt(70))) << "frame " << k;
    }
    for (int k = 25; k < 30; ++k) frame(k);
    EXPECT_TRUE(validNear(1, handAt(250)));
}

// Only the head and one hand in view from the start: that hand with the
// side it is on (the left hand is on the image's right).
struct TwoPartCase {
    const char* name;
    double handU;
    int part;  // 1 left hand, 2 right hand
};

class BlobManTwoPartInit : public BlobManPartial,
                           public ::testing::WithParamInterface<TwoPartCase> {};

TEST_P(BlobManTwoPartInit, GivesTheHeadAndThatHand) {
    const TwoPartCase c = GetParam();
    const Clip clip = [&](int, Region& head, Region& left, Region& right) {
        head = headAt();
        left = c.part == 1 ? handAt(c.handU) : kNone;
        right = c.part == 2 ? handAt(c.handU) : kNone;
    };
    for (int k = 0; k < 3; ++k) step(clip, k);
    EXPECT_EQ(bm.mode, 1);
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_TRUE(validNear(0, headAt()));
    EXPECT_TRUE(validNear(c.part, handAt(c.handU)));
    EXPECT_FALSE(bm.partValid[3 - c.part]);
}

INSTANTIATE_TEST_SUITE_P(Sides, BlobManTwoPartInit,
                         ::testing::Values(TwoPartCase{"LeftHandOnTheRight", 250, 1},
                                           TwoPartCase{"RightHandOnTheLeft", 70, 2},
                                           TwoPartCase{"LeftHandNearTheHead", 215, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With only the head to go by, a hand is a share of it: a small hand far
// from the camera and a near hand with its forearm (up to about twice the
// head) are hands; a region three times the head is not.
struct HandSizeCase {
    const char* name;
    double ru, rv;  // the hand's radii; the head's are 20 x 26
    bool taken;
};

class BlobManHandSize : public BlobManPartial,
                        public ::testing::WithParamInterface<HandSizeCase> {};

TEST_P(BlobManHandSize, AgainstTheHead) {
    const HandSizeCase c = GetParam();
    const Region hand = {250, 165, c.ru, c.rv};
    const Clip clip = [&](int, Region& head, Region& left, Region& right) {
        head = headAt();
        left = hand;
        right = kNone;
    };
    for (int k = 0; k < 3; ++k) step(clip, k);
    EXPECT_TRUE(validNear(0, headAt()));
    EXPECT_EQ(validNear(1, hand), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlobManHandSize,
                         ::testing::Values(HandSizeCase{"Small", 8, 10, true},
                                           HandSizeCase{"AsBigAsTheHead", 20, 26, true},
                                           HandSizeCase{"NearWithItsForearm", 26, 34, true},
                                           HandSizeCase{"ThreeHeads", 35, 45, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing that forms a head: flesh that is too small, too thin or low in the
// frame reports nobody, and no part is valid.
struct NobodyCase {
    const char* name;
    std::vector<Region> regions;
};

class BlobManNobody : public BlobManPartial, public ::testing::WithParamInterface<NobodyCase> {};

TEST_P(BlobManNobody, ReportsNobody) {
    for (int k = 0; k < 5; ++k) {
        FrameMaker f(W, H);
        for (const Region& r : GetParam().regions) paint(f, r);
        bm.process(f.image());
        EXPECT_EQ(bm.personExists, 0) << "frame " << k;
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(bm.partValid[i]) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, BlobManNobody,
    ::testing::Values(NobodyCase{"Empty", {}},
                      NobodyCase{"SmallSpots", {{60, 60, 6, 6}, {160, 60, 6, 6}, {260, 60, 6, 6}}},
                      NobodyCase{"Boards",
                                 {{160, 40, 120, 5}, {160, 100, 120, 5}, {60, 200, 4, 40}}},
                      NobodyCase{"LowBlobs", {{80, 205, 25, 30}, {240, 205, 25, 30}}},
                      NobodyCase{"Wall", {{160, 70, 140, 65}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A person at any distance from the camera, the head 16 to 100 pixels tall
// and the hands about two fifths of its size beside and below it: the head
// is found by its own size, not the picture's.
struct DistanceCase {
    const char* name;
    double headHeight;
    double u, v;  // the head's centre
};

class BlobManAtADistance : public BlobManPartial,
                           public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(BlobManAtADistance, FindsTheHead) {
    const DistanceCase c = GetParam();
    const double rv = c.headHeight / 2, ru = 0.8 * rv;
    const Region head = {c.u, c.v, ru, rv};
    const Region left = {c.u + 3 * ru, c.v + 2.5 * rv, 0.4 * ru, 0.4 * rv};
    const Region right = {c.u - 3 * ru, c.v + 2.5 * rv, 0.4 * ru, 0.4 * rv};
    const Clip clip = [&](int, Region& h, Region& l, Region& r) {
        h = head;
        l = left;
        r = right;
    };
    for (int k = 0; k < 3; ++k) step(clip, k);
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_TRUE(validNear(0, head, 0.1 * c.headHeight + 1));
}

INSTANTIATE_TEST_SUITE_P(Heads, BlobManAtADistance,
                         ::testing::Values(DistanceCase{"ThreeMetres", 16, 200, 150},
                                           DistanceCase{"TwoMetres", 24, 100, 60},
                                           DistanceCase{"OneAndAHalfMetres", 35, 220, 120},
                                           DistanceCase{"OneMetre", 50, 160, 60},
                                           DistanceCase{"HalfAMetre", 100, 160, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

// Initialise-only mode publishes every frame whose initialisation found all
// three parts, with or without -partial.
TEST_F(BlobManPartial, InitialiseOnlyModePublishesEachFoundPerson) {
    paintPerson(f, headAt(), handAt(250), handAt(70));
    for (int partial : {0, 1}) {
        options.partial(partial);
        bm.mode = 2;
        EXPECT_EQ(bm.process(f.image()), 0);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(bm.partValid[i]) << "partial " << partial;
        EXPECT_GT(bm.confidence[0], 0.5f);
        EXPECT_EQ(bm.mode, 2);
    }
}

// Without the option the same two-part frame is no result at all, as before.
TEST_F(BlobManOnAFrame, WithoutPartialTwoPartsAreNoResult) {
    paint(f, headAt());
    paint(f, handAt(250));
    for (int k = 0; k < 3; ++k) {
        bm.process(f.image());
        EXPECT_EQ(bm.mode, 0);
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(bm.partValid[i]);
    }
}

// The confidence of a hand falls as it shrinks away from its recent size.
TEST_F(BlobManPartial, ConfidenceFallsAsAHandShrinks) {
    std::vector<float> c;
    const Clip clip = [](int k, Region&, Region& left, Region&) {
        const double s = k < 5 ? 1.0 : 1.0 - 0.09 * (k - 4);
        left = {250, 160, 15 * s, 18 * s};
    };
    for (int k = 0; k < 12; ++k) {
        step(clip, k);
        c.push_back(bm.partValid[1] || bm.confidence[1] > 0 ? bm.confidence[1] : 0.0f);
    }
    EXPECT_GT(c[4], 0.9f);
    for (int k = 6; k < 12; ++k) EXPECT_LE(c[k], c[k - 1] + 1e-6f) << "frame " << k;
    EXPECT_LT(c[11], 0.5f);
    EXPECT_GT(bm.confidence[0], 0.9f);
}

// Two hands close enough for some of their pixels to be contested, but not
// enough for a collision: their confidence is below that of hands apart.
TEST_F(BlobManPartial, ConfidenceFallsWhenPixelsAreContested) {
    const Clip apart = [](int, Region&, Region& left, Region& right) {
        left = handAt(200, 170);
        right = handAt(120, 170);
    };
    for (int k = 0; k < 3; ++k) step(apart, k);
    const float alone = bm.confidence[1];
    EXPECT_GT(alone, 0.9f);
    EXPECT_EQ(bm.crashCount[1], 0);

    PartConfidence::Evidence e;
    e.pixels = 200;
    e.suu = 60;
    e.svv = 80;
    e.suv = 0;
    const real clean = PartConfidence::of(e, 200);
    std::vector<real> withCrash;
    for (int contested : {0, 5, 10, 20, 40, 60}) {
        e.contested = contested;
        withCrash.push_back(PartConfidence::of(e, 200));
    }
    EXPECT_FLOAT_EQ(withCrash[0], clean);
    for (std::size_t k = 1; k < withCrash.size(); ++k) EXPECT_LT(withCrash[k], withCrash[k - 1]);
    EXPECT_EQ(withCrash.back(), 0);
}

// In a room a strip of skin colour (a wooden frame, a sleeve's edge) can join
// the head to a hand far from it: the pixels the two contest along it are
// no contact (no re-initialisation), and the hand keeps nothing of the
// strip far outside itself.
TEST_F(BlobManPartial, AStripJoiningFarPartsIsNoContact) {
    options.room(1);
    int contested = 0;
    for (int k = 0; k < 10; ++k) {
        FrameMaker f(W, H);
        paint(f, headAt());
        paint(f, handAt(250));
        paint(f, handAt(70));
        if (k >= 3)
            for (double t = 0; t <= 1; t += 0.02) paint(f, {175 + 65 * t, 80 + 70 * t, 2, 2});
        ASSERT_EQ(bm.process(f.image()), 0);
        if (k < 3) continue;
        contested |= bm.crashCount[0] > 0 && bm.crashCount[1] > 0;
        EXPECT_EQ(bm.mode, 1) << "frame " << k;
        EXPECT_TRUE(validNear(0, headAt(), 4)) << "frame " << k;
        EXPECT_TRUE(validNear(1, handAt(250), 3)) << "frame " << k;
        EXPECT_TRUE(validNear(2, handAt(70), 3)) << "frame " << k;
    }
    EXPECT_TRUE(contested);
}

// The pieces of evidence, one at a time against a solid, round part.
TEST(PartConfidenceTest, EachPieceOfEvidenceCounts) {
    PartConfidence::Evidence solid;
    solid.pixels = 200;
    solid.suu = 60;
    solid.svv = 80;
    // A solid ellipse of those moments sampled one pixel in four holds
    // about pi sqrt(60 x 80) = 218 pixels.
    EXPECT_GT(PartConfidence::of(solid, 200), 0.95f);
    PartConfidence::Evidence sparse = solid;
    sparse.pixels = 50;  // a quarter of its ellipse
    EXPECT_LT(PartConfidence::of(sparse, 50), 0.2f);
    PartConfidence::Evidence line = solid;
    line.svv = 1;
    line.suu = 400;
    line.pixels = 60;
    EXPECT_LT(PartConfidence::of(line, 60), 0.1f);
    EXPECT_LT(PartConfidence::of(solid, 800), 0.1f);  // shrunk to a quarter
    EXPECT_LT(PartConfidence::of(solid, 40), 0.1f);   // grown fivefold
    PartConfidence::Evidence tiny = solid;
    tiny.pixels = 10;
    tiny.suu = 3;
    tiny.svv = 3;
    EXPECT_LT(PartConfidence::of(tiny, 10), 0.3f);
    EXPECT_EQ(PartConfidence::of(PartConfidence::Evidence(), 0), 0);
}

// Tracking with a hand being searched for allocates nothing.
TEST_F(BlobManPartial, SearchingForALostHandAllocatesNothing) {
    const Clip clip = [](int k, Region&, Region& left, Region&) {
        left = k < 3 ? handAt(250) : kNone;
    };
    for (int k = 0; k < 6; ++k) step(clip, k);
    ASSERT_EQ(bm.mode, 1);
    ASSERT_FALSE(bm.partValid[1]);
    // Background flesh specks for the search to grow and reject.
    FrameMaker f(W, H);
    paint(f, headAt());
    paint(f, handAt(70));
    paint(f, {280, 40, 6, 6});
    paint(f, {20, 20, 30, 3});
    bm.process(f.image());
    AllocCount::Scope scope;
    for (int k = 0; k < 20; ++k) bm.process(f.image());
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(bm.partValid[0]);
    EXPECT_TRUE(bm.partValid[2]);
    EXPECT_FALSE(bm.partValid[1]);
}

// The demo room without the person, with the shipped model: nobody.
TEST(BlobManPartialDemo, NobodyInTheEmptyRoom) {
    TrackerOptionsScope options;
    options.partial(1);
    useDemoFleshModel();
    vlDemoScene scene(640, 480, 2, vlDemoScene::Room);
    scene.setPersonShown(false);
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    DemoAccuracyRun run(scene);
    const PartialAccuracy a = run.run2(bm, 0, 120);
    EXPECT_EQ(a.nobodyFrames, 120);
    EXPECT_GE(a.nobodyShare(), 0.9);
}

}  // namespace
}  // namespace tl
