/*
 * Takes BlobMan from finding a person in a painted frame, through following the parts, to losing
 * them, and checks what it reports and draws on the way. The fixture paints one frame with a
 * person; startTracking runs it through process to reach mode 1, and setPart can then swap a
 * part's pixels for a few whose statistics are easy to work out. The mode is the state carried
 * between frames: when tracking fails or hands collide, process still returns 0 and only the mode,
 * back at 0, shows it.
 */
#include <string>

#include "testsupport/AllocCount.h"
#include "testsupport/BlobManScene.h"
#include "vlImage/vliRGBImage.h"

namespace tl {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class BlobManTrackTest : public BlobManTest {
  protected:
    // The hand painted at u = 270 becomes part 1 and the one at u = 50 part 2; the tests below
    // index bm.parts on that basis.
    void SetUp() override {
        BlobManTest::SetUp();
        bm.init(W, H);
        paintPerson(person, headAt(), handAt(50), handAt(270));
    }

    void startTracking() {
        ASSERT_EQ(bm.process(person.image()), 0);
        ASSERT_EQ(bm.mode, 1);
    }

    // Replaces part i's pixels with n given positions.
    void setPart(int i, const Coords* c, int n) {
        Blob& b = *bm.parts[i];
        b.coordList.clear();
        // The list is given pointers to the caller's elements, so the arrays passed in are static.
        // With n = 0 the loop never reads c, which lets nullptr stand for an empty part.
        for (int k = 0; k < n; ++k) b.coordList.append(const_cast<Coords*>(&c[k]));
        // Without this the part would go on answering from the statistics of its old pixels.
        b.spatialFlag = 0;
    }

    BlobMan bm;
    FrameMaker person{W, H};
    FrameMaker empty{W, H};
};

enum class Scene { Person, Empty };

struct ModeCase {
    int modeBefore;
    Scene scene;
    int result;
    int modeAfter;
};

class ProcessModeTable : public BlobManTrackTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ProcessModeTable, ResultAndNextMode) {
    const ModeCase c = GetParam();
    // Tracking works from the parts of the frame before, so setting the mode alone is not enough:
    // a person has to be found first.
    if (c.modeBefore == 1) startTracking();
    bm.mode = c.modeBefore;
    FrameMaker& frame = c.scene == Scene::Person ? person : empty;
    EXPECT_EQ(bm.process(frame.image()), c.result);
    EXPECT_EQ(bm.mode, c.modeAfter);
}

// An empty frame drops mode 1 to 0 yet returns 0; in mode 2 the same frame returns 1 and the mode
// stays. Mode 5 also comes through a frame with a person unchanged.
INSTANTIATE_TEST_SUITE_P(
    BlobMan, ProcessModeTable,
    testing::Values(ModeCase{0, Scene::Person, 0, 1}, ModeCase{0, Scene::Empty, 0, 0},
                    ModeCase{1, Scene::Person, 0, 1}, ModeCase{1, Scene::Empty, 0, 0},
                    ModeCase{2, Scene::Person, 0, 2}, ModeCase{2, Scene::Empty, 1, 2},
                    ModeCase{5, Scene::Person, 0, 5}));

TEST_F(BlobManTrackTest, TrackingFollowsPartsMovingAFewPixelsAFrame) {
    startTracking();
    for (int k = 1; k <= 10; ++k) {
        FrameMaker f(W, H);
        paintPerson(f, headAt(160 + 2 * k, 60 + k), handAt(50 + 4 * k, 160 - 3 * k),
                    handAt(270 - 4 * k, 160 + 2 * k));
        EXPECT_EQ(bm.process(f.image()), 0);
        ASSERT_EQ(bm.mode, 1) << "frame " << k;
        expectMeanNear(bm, 0, 160 + 2 * k, 60 + k);
        expectMeanNear(bm, 1, 270 - 4 * k, 160 + 2 * k);
        expectMeanNear(bm, 2, 50 + 4 * k, 160 - 3 * k);
    }
}

TEST_F(BlobManTrackTest, HandsMergedIntoOneRegionCollide) {
    FrameMaker apart(W, H);
    paintPerson(apart, headAt(), handAt(130), handAt(190));
    ASSERT_EQ(bm.process(apart.image()), 0);
    ASSERT_EQ(bm.mode, 1);
    // One tall region over both hands: the pixels near the line between
    // them are about as near to one hand as to the other.
    FrameMaker merged(W, H);
    paint(merged, headAt());
    merged.fillEllipse(160, 160, 45, 60, FrameMaker::flesh());
    // track itself succeeds on the merged region; the collision is found only afterwards, by
    // collide, from the crash counts track has left.
    EXPECT_EQ(bm.track(merged.image()), 0);
    EXPECT_GT(bm.crashCount[1], 0);
    EXPECT_GT(bm.crashCount[2], 0);
    EXPECT_EQ(bm.collide(), 1);
    // Set so that process tracks this frame instead of searching it anew; the collision then sends
    // the mode to 0.
    bm.mode = 1;
    EXPECT_EQ(bm.process(merged.image()), 0);
    EXPECT_EQ(bm.mode, 0);
}

TEST_F(BlobManTrackTest, HandLeavingTheFrameIsLost) {
    startTracking();
    FrameMaker f(W, H);
    paintPerson(f, headAt(), handAt(50), handAt(350));  // right one off the frame
    EXPECT_EQ(bm.track(f.image()), 1);
    EXPECT_EQ(bm.parts[1]->coordList.nodeCount, 0);

    bm.mode = 0;
    startTracking();
    EXPECT_EQ(bm.process(f.image()), 0);
    EXPECT_EQ(bm.mode, 0);
}

TEST_F(BlobManTrackTest, PartOnOneLineIsASingularClass) {
    startTracking();
    // All five pixels have v = 0, so the variance in v is 0 and the covariance of this part has no
    // inverse.
    static const Coords line[] = {{100, 0}, {101, 0}, {102, 0}, {103, 0}, {104, 0}};
    setPart(2, line, 5);
    CaptureStderr();
    EXPECT_EQ(bm.trackCoop3(person.image()), 1);
    EXPECT_TRUE(
        Contains(GetCapturedStderr(), "BlobMan: ERROR: trackCoop3(): singular class !!!!\n"));
}

TEST_F(BlobManTrackTest, EmptyPartFailsTracking) {
    startTracking();
    setPart(1, nullptr, 0);
    CaptureStderr();
    // Although track is called, the message names trackCoop3: the empty part is noticed by the
    // method that track hands the frame to.
    EXPECT_EQ(bm.track(person.image()), 1);
    EXPECT_TRUE(
        Contains(GetCapturedStderr(), "BlobMan: ERROR: trackCoop3(): empty blob in track!!!\n"));
}

TEST_F(BlobManTrackTest, NoTrackingMethodFailsTracking) {
    startTracking();
    // coopMode belongs to the class and not to bm, so this reaches all managers. With 0, track has
    // no method to run and fails.
    BlobMan::coopMode = 0;
    CaptureStderr();
    EXPECT_EQ(bm.process(person.image()), 0);
    EXPECT_TRUE(Contains(GetCapturedStderr(), "BlobMan: ERROR: track(): whoops\n"));
    EXPECT_EQ(bm.mode, 0);
}

struct CollideCase {
    int crash[3];
    int result;
};

class CollideTable : public BlobManTrackTest, public testing::WithParamInterface<CollideCase> {};

// Ten pixels per part: the ratio must exceed 0.1 strictly.
TEST_P(CollideTable, ComparesCrashShareWithTheRatio) {
    static Coords c[10];
    for (int k = 0; k < 10; ++k) c[k] = Coords(k, k % 3);
    for (int i = 0; i < 3; ++i) setPart(i, c, 10);
    for (int i = 0; i < 3; ++i) bm.crashCount[i] = GetParam().crash[i];
    EXPECT_EQ(bm.collide(), GetParam().result);
}

// One crash in ten is a share of exactly 0.1 and does not count, even in three parts at once; two
// in ten are enough in a single part.
INSTANTIATE_TEST_SUITE_P(BlobMan, CollideTable,
                         testing::Values(CollideCase{{0, 0, 0}, 0}, CollideCase{{1, 1, 1}, 0},
                                         CollideCase{{2, 0, 0}, 1}, CollideCase{{0, 0, 2}, 1}));

TEST_F(BlobManTrackTest, PicturesAreCentredAndInFrameWidths) {
    // Mean (160.5, 120.5), variance 0.25 each way. The origin moves to the frame's centre (160,
    // 120), which leaves 0.5; lengths are then divided by 320 and variances by its square. The
    // order is mean u, mean v, variance u, variance v, covariance.
    static const Coords square[] = {{160, 120}, {161, 120}, {160, 121}, {161, 121}};
    static const Coords corner[] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    setPart(0, square, 4);
    setPart(1, corner, 4);
    qmVectorRef& p = bm.getBlobMean_Pics(0);
    EXPECT_FLOAT_EQ(p[0], 0.5f / 320);
    EXPECT_FLOAT_EQ(p[1], 0.5f / 320);
    EXPECT_FLOAT_EQ(p[2], 0.25f / (320 * 320));
    EXPECT_FLOAT_EQ(p[3], 0.25f / (320 * 320));
    EXPECT_FLOAT_EQ(p[4], 0);
    qmVectorRef& q = bm.getBlobMean_Pics(1);
    EXPECT_FLOAT_EQ(q[0], -159.0f / 320);
    EXPECT_FLOAT_EQ(q[1], -119.0f / 320);  // v is divided by the width too
    EXPECT_FLOAT_EQ(q[2], 1.0f / (320 * 320));
    EXPECT_NE(&p, &q);
}

TEST_F(BlobManTrackTest, QuickPointsInPictureCoordinates) {
    // Round parts: both quick points sit on the mean.
    static const Coords atCentre[] = {{159, 119}, {161, 119}, {159, 121}, {161, 121}};
    // Mean u is 320, so (320 - 160) / 320 = 0.5. A part takes four floats, two points of u and v,
    // which puts part 1 at indices 4 to 7.
    static const Coords atRightEdge[] = {{319, 119}, {321, 119}, {319, 121}, {321, 121}};
    setPart(0, atCentre, 4);
    setPart(1, atRightEdge, 4);
    setPart(2, atCentre, 4);
    CaptureStderr();  // the isotropic eigen alert
    float* image = bm.getQuickPoints();
    EXPECT_FLOAT_EQ(image[0], 160);
    EXPECT_FLOAT_EQ(image[5], 120);
    float* pics = bm.getQuickPoints_Pics();
    GetCapturedStderr();
    EXPECT_EQ(pics, bm.quickPoints);
    EXPECT_NEAR(pics[0], 0, 1e-6);
    EXPECT_NEAR(pics[1], 0, 1e-6);
    EXPECT_NEAR(pics[4], 0.5, 1e-6);
    EXPECT_NEAR(pics[5], 0, 1e-6);
    EXPECT_NEAR(pics[6], 0.5, 1e-6);
}

TEST_F(BlobManTrackTest, EmptyPartKeepsItsImagePointsAcrossPictureConversions) {
    static const Coords atCentre[] = {{159, 119}, {161, 119}, {159, 121}, {161, 121}};
    setPart(0, atCentre, 4);
    setPart(1, atCentre, 4);
    setPart(2, atCentre, 4);
    CaptureStderr();  // the isotropic eigen alert
    bm.getQuickPoints();
    setPart(1, nullptr, 0);
    // Part 1 is empty by now, so its points can't be worked out afresh and the earlier (160, 120)
    // has to serve. Converting an already converted 0 again would give (0 - 160) / 320 = -0.5.
    bm.getQuickPoints_Pics();
    float* pics = bm.getQuickPoints_Pics();
    EXPECT_NEAR(pics[4], 0, 1e-6);  // centre, converted once, not twice
    float* image = bm.getQuickPoints();
    GetCapturedStderr();
    EXPECT_FLOAT_EQ(image[4], 160);
    EXPECT_FLOAT_EQ(image[5], 120);
}

using BlobManDeathTest = BlobManTrackTest;

TEST_F(BlobManDeathTest, PartIndexOutOfRangeStops) {
    EXPECT_DEATH(bm.getBlobMean_Pics(3),
                 "BlobMan: ERROR: getBlobMean_Pics\\(\\): arg out of range");
    EXPECT_DEATH(bm.getBlobMean_Pics(-1), "arg out of range");
}

TEST_F(BlobManTrackTest, PointsAreDrawnInPartColoursOnlyWhileAPersonIsFound) {
    startTracking();
    vliRGBImage rgb(W, H);
    rgb.black();
    bm.drawPoints(rgb, nullptr);
    const Coords* c = bm.parts[1]->coordList.item(bm.parts[1]->coordList.first());
    EXPECT_EQ(rgb.getPixel(c->u, c->v).getGreen(), 230);
    EXPECT_EQ(rgb.getPixel(c->u, c->v).getRed(), 20);

    bm.mode = 0;
    bm.drawPoints(rgb, nullptr);
    EXPECT_EQ(rgb.getPixel(c->u, c->v).getGreen(), 128);
    EXPECT_EQ(rgb.getPixel(c->u, c->v).getBlue(), 128);
    EXPECT_EQ(rgb.getPixel(c->u, c->v).getRed(), 0);

    vliRGBPixel white(255, 255, 255);
    // A colour passed in wins over the mode's: in mode 0 the default blue is 128, yet the head's
    // centre reads 255.
    bm.drawBlobs(rgb, &white);
    const qmVectorRef& m = bm.parts[0]->computeSpatial().mean;
    EXPECT_EQ(rgb.getPixel(int(m[0]), int(m[1])).getBlue(), 255);

    bm.mode = 1;
    bm.drawPoints(person.image(), nullptr);
    EXPECT_EQ(person.image().getPixel(c->u, c->v).y, 210);
    bm.mode = 2;
    bm.drawBlobs(person.image(), nullptr);
    EXPECT_EQ(person.image().getPixel(int(m[0]), int(m[1])).v, 16);
}

TEST_F(BlobManTrackTest, DrawingBeforeAnyPersonDrawsNothing) {
    vliRGBImage rgb(W, H);
    rgb.black();
    bm.drawBlobs(rgb, nullptr);
    bm.drawPoints(rgb, nullptr);
    bm.drawBlobs(empty.image(), nullptr);
    for (int i = 0; i < rgb.pixelCount; ++i) ASSERT_EQ(rgb.getPixel(i).getGreen(), 0);
}

TEST_F(BlobManTrackTest, SteadyTrackingAllocatesNothing) {
    // The parts shift by a few pixels between the two frames, so a step has to gather changed
    // regions and is no repeat of the last.
    FrameMaker frames[2] = {FrameMaker(W, H), FrameMaker(W, H)};
    paintPerson(frames[0], headAt(), handAt(50), handAt(270));
    paintPerson(frames[1], headAt(163, 61), handAt(54, 158), handAt(266, 162));
    startTracking();
    auto step = [&](int k) {
        bm.process(frames[k % 2].image());
        for (int i = 0; i < 3; ++i) bm.getBlobMean_Pics(i);
        bm.getQuickPoints();
    };
    for (int k = 0; k < 2; ++k) step(k);  // scratch objects are made on first use
    AllocCount::Scope scope;
    for (int k = 0; k < 20; ++k) step(k);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(bm.mode, 1);
}

}  // namespace
}  // namespace tl
