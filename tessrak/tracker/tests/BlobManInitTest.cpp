/*
 * Checks how the blob manager finds a person from scratch on painted frames. Calling init with a
 * size lays out the seed grid; calling it with an image then weighs the flesh found against
 * existenceThresh, gathers candidate regions and labels three of them as head (part 0), left hand
 * (1) and right hand (2). It returns 0 when all three are placed and 1 otherwise, and personExists
 * and cullBlobCount show how far a failed search got. The last test runs the same search through
 * process, with the mode switched between frames.
 */
#include <string>

#include "testsupport/BlobManScene.h"
#include "testsupport/TrackerOptionsScope.h"

namespace tl {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Seeds sit in the middle of 10 x 10 pixel squares, row by row: column i is at u = 5 + 10i, so
// index 63 is at 635 and index 64 starts the second row at v = 15.
TEST_F(BlobManTest, SetUpLaysTheSeedGridAt640x480) {
    BlobMan bm;
    bm.init(640, 480);
    EXPECT_EQ(bm.blobCount, 64 * 48);
    EXPECT_EQ(bm.imageCenter[0], 320);
    EXPECT_EQ(bm.imageCenter[1], 240);
    EXPECT_EQ(bm.blobGrid[0].u, 5);
    EXPECT_EQ(bm.blobGrid[0].v, 5);
    EXPECT_EQ(bm.blobGrid[63].u, 635);
    EXPECT_EQ(bm.blobGrid[63].v, 5);
    EXPECT_EQ(bm.blobGrid[64].u, 5);
    EXPECT_EQ(bm.blobGrid[64].v, 15);
    EXPECT_EQ(bm.blobGrid[bm.blobCount - 1].u, 635);
    EXPECT_EQ(bm.blobGrid[bm.blobCount - 1].v, 475);
    EXPECT_EQ(bm.mode, 0);
    EXPECT_EQ(bm.personExists, 0);
    EXPECT_EQ(bm.partVec[2].getLength(), 5);
    EXPECT_EQ(BlobMan::partColors[0].getRed(), 255);
    EXPECT_EQ(BlobMan::partColors[0].getBlue(), 0);
    EXPECT_EQ(BlobMan::partColors[1].getGreen(), 230);
    EXPECT_EQ(BlobMan::partColors[2].getBlue(), 230);
}

// The first search leaves coordinates in the parts; they belong to the old frame size, so the
// second set-up has to empty the lists before a smaller frame is searched.
TEST_F(BlobManOnAFrame, SetUpTwiceRebuildsForTheNewSize) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    ASSERT_EQ(bm.init(f.image()), 0);
    bm.init(160, 120);
    EXPECT_EQ(bm.blobCount, 16 * 12);
    EXPECT_EQ(bm.parts[0]->coordList.nodeCount, 0);
    FrameMaker g(160, 120);
    paintPerson(g, {80, 30, 10, 13}, {25, 80, 8, 8}, {135, 80, 8, 8});
    EXPECT_EQ(bm.init(g.image()), 0);
}

TEST_F(BlobManOnAFrame, FrameWithoutFleshHasNoPerson) {
    // Set by hand, so that the 0 below proves the search cleared it.
    bm.personExists = 1;
    EXPECT_EQ(bm.init(f.image()), 1);
    EXPECT_EQ(bm.personExists, 0);
}

// A 24 x 24 square on whole cells holds 4 cells of 36 samples each.
TEST_F(BlobManOnAFrame, ExistenceNeedsStrictlyMoreFleshThanTheThreshold) {
    f.fillRect(24, 24, 24, 24, FrameMaker::flesh());
    // The square gives 4 x 36 = 144 samples, which only equals this threshold and so does not
    // count as a person. At 143 the person exists, yet one candidate cannot fill three parts and
    // init still returns 1.
    BlobMan::existenceThresh = 144;
    EXPECT_EQ(bm.init(f.image()), 1);
    EXPECT_EQ(bm.personExists, 0);
    BlobMan::existenceThresh = 143;
    EXPECT_EQ(bm.init(f.image()), 1);  // one candidate only
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_EQ(bm.cullBlobCount, 1);
}

TEST_F(BlobManOnAFrame, TwoRegionsAreTooFewCandidates) {
    paint(f, handAt(60));
    paint(f, handAt(260));
    EXPECT_EQ(bm.init(f.image()), 1);
    // The flag follows the amount of flesh, not the labelling, so it is 1 although the search
    // fails.
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_EQ(bm.cullBlobCount, 2);
}

TEST_F(BlobManOnAFrame, RegionsStackedOnOneColumnAbort) {
    // Identical squares on the same columns: equal mean u to the last bit.
    for (int v : {12, 96, 180}) f.fillRect(144, v, 36, 36, FrameMaker::flesh());
    CaptureStderr();
    EXPECT_EQ(bm.init(f.image()), 1);
    EXPECT_TRUE(Contains(GetCapturedStderr(), "init: uh-oh, left=right, abort\n"));
    // All three were accepted as candidates, so the abort comes from choosing the left-most and
    // right-most, not from a shortage of regions.
    EXPECT_EQ(bm.cullBlobCount, 3);
}

TEST_F(BlobManOnAFrame, ThreeSeparatedRegionsGiveHeadRightMostAndLeftMost) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    EXPECT_EQ(bm.init(f.image()), 0);
    EXPECT_EQ(bm.personExists, 1);
    EXPECT_EQ(bm.cullBlobCount, 3);
    expectMeanNear(bm, 0, 160, 60);
    expectMeanNear(bm, 1, 270, 160);  // left hand: the person's, on the image's right
    expectMeanNear(bm, 2, 50, 160);
}

TEST_F(BlobManOnAFrame, TopMostThatIsAlsoLeftMostLeavesTheHeadToTheLargestOther) {
    paint(f, {30, 20, 12, 12});    // top-most and left-most
    paint(f, {160, 80, 30, 30});   // largest of the others
    paint(f, {290, 150, 12, 12});  // right-most
    EXPECT_EQ(bm.init(f.image()), 0);
    expectMeanNear(bm, 0, 160, 80);
    expectMeanNear(bm, 1, 290, 150);
    expectMeanNear(bm, 2, 30, 20);
}

TEST_F(BlobManOnAFrame, LowHeadWithAHandSteeplyAboveIsSwappedWithThatHand) {
    // The top-most region is also the left-most, so the large low region
    // seeds the head; the region above it is the horizontally nearer hand.
    paint(f, {140, 40, 12, 12});
    paint(f, {160, 180, 30, 30});
    paint(f, {290, 150, 12, 12});
    CaptureStderr();
    EXPECT_EQ(bm.init(f.image()), 0);
    EXPECT_TRUE(
        Contains(GetCapturedStderr(), "BlobMan: ERROR: init(): head is bullshit (fixing)\n"));
    // From the head seeded at u = 160, the region at 140 is 20 pixels away and the one at 290 is
    // 130 away. The head therefore trades places with part 2, and part 1 keeps its region.
    expectMeanNear(bm, 0, 140, 40);
    expectMeanNear(bm, 1, 290, 150);
    expectMeanNear(bm, 2, 160, 180);
}

// A low head alone must not trigger the swap: here both hands are 110 pixels to the side and 40
// below.
TEST_F(BlobManOnAFrame, LowHeadWithHandsBesideItStays) {
    paintPerson(f, headAt(160, 150), handAt(50, 190), handAt(270, 190));
    CaptureStderr();
    EXPECT_EQ(bm.init(f.image()), 0);
    EXPECT_EQ(GetCapturedStderr().find("head is"), std::string::npos);
    expectMeanNear(bm, 0, 160, 150);
}

TEST_F(BlobManOnAFrame, NegativeMinimumCandidateSizeCountsAsZero) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    BlobMan::cullMinBlob = -5;
    CaptureStderr();
    EXPECT_EQ(bm.init(f.image()), 0);
    // Empty seed regions would have no mean to cluster.
    EXPECT_EQ(GetCapturedStderr().find("no Gaussian"), std::string::npos);
    EXPECT_EQ(bm.cullBlobCount, 3);
    expectMeanNear(bm, 0, 160, 60);
}

TEST_F(BlobManTest, CandidateListStopsAtItsCapacity) {
    // One less than the three regions painted: the third is dropped, and the search then fails as
    // it does with only two regions.
    BlobMan::maxCullBlobs = 2;
    BlobMan bm;
    bm.init(W, H);
    FrameMaker f(W, H);
    paintPerson(f, headAt(), handAt(50), handAt(270));
    EXPECT_EQ(bm.init(f.image()), 1);
    EXPECT_EQ(bm.cullBlobCount, 2);
}

TEST_F(BlobManOnAFrame, VerboseInitReportsItsCounts) {
    paintPerson(f, headAt(), handAt(50), handAt(270));
    TrackerOptionsScope options;
    options.verbose(1);
    CaptureStderr();
    EXPECT_EQ(bm.init(f.image()), 0);
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(Contains(err, "INIT:\n"));
    EXPECT_TRUE(Contains(err, "totalFleshCount= "));
    EXPECT_TRUE(Contains(err, "\t3 medium blobs\n"));
}

// Every pixel sampled and flesh over the whole frame after a large person:
// seed regions and the parts of the last frame would together need more
// coordinate nodes than the frame has pixels.
TEST_F(BlobManTest, FleshFillingTheFrameStaysWithinTheCoordinatePool) {
    constexpr int w = 120, h = 96;
    Blob::subWoohoo = 1;
    BlobMan bm;
    bm.init(w, h);
    if (llSingleP<Coords>::nodeFarmCount != w * h)
        GTEST_SKIP() << "pool already sized for a larger frame by an earlier test";
    FrameMaker person(w, h);
    // The rows from 36 to 47 stay free of flesh, which keeps the upper region apart from the two
    // lower ones.
    person.fillRect(0, 48, 36, 48, FrameMaker::flesh());
    person.fillRect(84, 48, 36, 48, FrameMaker::flesh());
    person.fillRect(36, 0, 48, 36, FrameMaker::flesh());
    FrameMaker full(w, h);
    full.fill(FrameMaker::flesh());

    // The person covers 5184 pixels and the full frame 11520. Holding both at once would take
    // 16704 nodes from a pool of 11520, so alternating the two frames shows that old lists are
    // given back in time.
    bm.mode = 2;
    EXPECT_EQ(bm.process(person.image()), 0);
    EXPECT_EQ(bm.process(full.image()), 1);  // one region only
    EXPECT_EQ(bm.process(person.image()), 0);
    bm.mode = 1;
    // Here the parts take their pixels by tracking instead of by a search. The status is left
    // unchecked, since what matters is that the searches after it still work.
    bm.process(full.image());
    bm.mode = 2;
    EXPECT_EQ(bm.process(full.image()), 1);
    EXPECT_EQ(bm.process(person.image()), 0);
}

}  // namespace
}  // namespace tl
