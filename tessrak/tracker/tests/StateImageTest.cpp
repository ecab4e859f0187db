// The state image: neighbour order at corners, edges and inside, the hit
// list, clearing cost and applyfn.
#include <gtest/gtest.h>

#include <vector>

#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/StateImage.h"

namespace {

// Checks StateImage over Pixel elements, reading results back as array indices because the
// neighbour table and the hit list both give element addresses. Each test builds its own image and
// calls init() before any other use. A state of 0 means untouched, and the tests mark and append
// elements by hand before hitNeighbors() or clear() runs. List nodes come from a pool that is
// static to the node class, so its figures carry over from one test to the next.
typedef StateImage<Pixel> PixelStates;

// Reads the shared free list through its pointer, so callers run init() on an image first.
int freeNodes() { return llSingleP<State<Pixel>>::nodeFarmFreeList->nodeCount; }

std::vector<int> indicesOf(const PixelStates& im, State<Pixel>** nbrs, int count) {
    std::vector<int> out;
    for (int k = 0; k < count; ++k) out.push_back(static_cast<int>(nbrs[k] - im.array));
    return out;
}

std::vector<int> hitIndices(PixelStates& im) {
    std::vector<int> out;
    for (llPix p = im.hitList.first(); p; p = im.hitList.next(p))
        out.push_back(static_cast<int>(im.hitList.item(p) - im.array));
    return out;
}

struct NbrCase {
    const char* name;
    int w, h, index;
    std::vector<int> expected;
};

// Shown in test listings by its name.
void PrintTo(const NbrCase& c, std::ostream* os) { *os << c.name; }

class GetNbr8 : public testing::TestWithParam<NbrCase> {};

TEST_P(GetNbr8, ListsNeighboursClockwiseFromUpperLeft) {
    const NbrCase& c = GetParam();
    PixelStates im;
    im.init(c.w, c.h);
    State<Pixel>** nbrs = im.getNbr8(im.array + c.index);
    // The result is the image's own buffer, so a later call on the same image returns the same
    // address; the length comes separately in nbrCount.
    ASSERT_EQ(nbrs, im.nbrs);
    EXPECT_EQ(im.nbrCount, static_cast<int>(c.expected.size()));
    EXPECT_EQ(indicesOf(im, nbrs, im.nbrCount), c.expected);
}

// 4 x 3:   0  1  2  3
//          4  5  6  7
//          8  9 10 11
INSTANTIATE_TEST_SUITE_P(
    Positions, GetNbr8,
    testing::Values(
        NbrCase{"TopLeft", 4, 3, 0, {1, 5, 4}}, NbrCase{"TopEdge", 4, 3, 1, {2, 6, 5, 4, 0}},
        NbrCase{"TopRight", 4, 3, 3, {7, 6, 2}}, NbrCase{"LeftEdge", 4, 3, 4, {0, 1, 5, 9, 8}},
        NbrCase{"Inside", 4, 3, 5, {0, 1, 2, 6, 10, 9, 8, 4}},
        NbrCase{"RightEdge", 4, 3, 7, {2, 3, 11, 10, 6}}, NbrCase{"BottomLeft", 4, 3, 8, {4, 5, 9}},
        NbrCase{"BottomEdge", 4, 3, 9, {4, 5, 6, 10, 8}},
        NbrCase{"BottomRight", 4, 3, 11, {6, 7, 10}}, NbrCase{"SingleElement", 1, 1, 0, {}},
        NbrCase{"SingleRow", 3, 1, 1, {2, 0}}, NbrCase{"SingleColumn", 1, 3, 1, {0, 2}}),
    [](const testing::TestParamInfo<NbrCase>& info) { return std::string(info.param.name); });

TEST(StateImage, GetNbr8OfForeignPointerIsNull) {
    PixelStates im;
    im.init(4, 3);
    State<Pixel> outside;
    EXPECT_EQ(im.getNbr8(&outside), nullptr);
    EXPECT_EQ(im.getNbr8(nullptr), nullptr);
    EXPECT_EQ(im.getNbr8(im.array + im.pixelCount), nullptr);
    EXPECT_EQ(im.getNbr8(im.array - 1), nullptr);
}

TEST(StateImage, InitMakesUntouchedElementsAndSizesThePool) {
    PixelStates im;
    im.init(5, 4);
    EXPECT_EQ(im.width, 5);
    EXPECT_EQ(im.pixelCount, 20);
    for (int i = 0; i < im.pixelCount; ++i) EXPECT_EQ(im.array[i].state, 0);
    EXPECT_EQ(im.hitList.nodeCount, 0);
    // At least rather than exactly 20, as the pool is shared and may already be larger because of
    // another image.
    EXPECT_GE(llSingleP<State<Pixel>>::nodeFarmCount, 20);
}

TEST(StateImage, HitNeighborsQueuesUntouchedNeighboursOnce) {
    PixelStates im;
    im.init(4, 3);
    // Marked by hand because 5 is also a neighbour of 6: left at 0, it would be queued again by
    // the second hitNeighbors() call below.
    im.array[5].state = 1;
    im.hitList.append(&im.array[5]);
    im.hitNeighbors(im.hitList.first());
    EXPECT_EQ(hitIndices(im), (std::vector<int>{5, 0, 1, 2, 6, 10, 9, 8, 4}));
    for (int i : {0, 1, 2, 4, 6, 8, 9, 10}) EXPECT_EQ(im.array[i].state, 1) << i;
    EXPECT_EQ(im.array[3].state, 0);

    // Element 6 sits at list position 4; of its neighbours only 3, 7 and 11
    // are new.
    llPix pos = im.hitList.first();
    for (int k = 0; k < 4; ++k) pos = im.hitList.next(pos);
    ASSERT_EQ(im.hitList.item(pos), &im.array[6]);
    im.hitNeighbors(pos);
    EXPECT_EQ(hitIndices(im), (std::vector<int>{5, 0, 1, 2, 6, 10, 9, 8, 4, 3, 7, 11}));
}

TEST(StateImage, HitNeighborsSkipsElementsInAnyNonzeroState) {
    PixelStates im;
    im.init(3, 3);
    im.array[4].state = 1;
    im.hitList.append(&im.array[4]);
    im.array[0].state = 3;  // accepted earlier
    im.array[8].state = 1;  // queued earlier
    im.hitNeighbors(im.hitList.first());
    // The centre's neighbours run 0, 1, 2, 5, 8, 7, 6, 3; dropping 0 and 8 leaves this order after
    // the 4 itself.
    EXPECT_EQ(hitIndices(im), (std::vector<int>{4, 1, 2, 5, 7, 6, 3}));
    EXPECT_EQ(im.array[0].state, 3);
}

TEST(StateImage, ClearResetsOnlyTheTouchedElements) {
    PixelStates im;
    im.init(100, 100);
    // Taken after init(), which can grow the pool; the ten appends then take ten nodes from it.
    const int before = freeNodes();
    const int touched[10] = {0, 7, 99, 100, 4321, 5000, 5001, 7777, 9000, 9999};
    for (int i : touched) {
        im.array[i].state = (i % 2) ? 1 : 3;
        im.hitList.append(&im.array[i]);
    }
    // Never listed: clear() must not visit it, so its state survives.
    im.array[50].state = 7;
    EXPECT_EQ(freeNodes(), before - 10);

    im.clear();
    for (int i : touched) EXPECT_EQ(im.array[i].state, 0) << i;
    EXPECT_EQ(im.array[50].state, 7);
    EXPECT_EQ(im.hitList.nodeCount, 0);
    EXPECT_EQ(freeNodes(), before);
}

TEST(StateImage, ReinitGivesTheHitListBack) {
    PixelStates im;
    im.init(4, 3);
    im.array[1].state = 1;
    im.hitList.append(&im.array[1]);
    im.init(30, 20);  // grows the pool
    EXPECT_EQ(im.hitList.nodeCount, 0);
    // Free equals total only while no list of this node type holds a node, including those of
    // images made in other tests.
    EXPECT_EQ(freeNodes(), llSingleP<State<Pixel>>::nodeFarmCount);
    EXPECT_EQ(im.array[1].state, 0);
}

// The callback receives just the Pixel, so it reports through this global, which the test empties
// before each applyfn() run.
std::vector<int> visited;
int recordUntilFive(Pixel* p) {
    // Recorded before the stop decision, so the stopping element 5 is in the list too.
    visited.push_back(p->coords.u);
    return p->coords.u == 5 ? 1 : 0;
}

TEST(StateImage, ApplyfnRunsInIndexOrderAndStopsAtFirstNonzero) {
    PixelStates im;
    im.init(4, 3);
    for (int i = 0; i < im.pixelCount; ++i) im.array[i].data.coords = Coords(i, 0);

    visited.clear();
    EXPECT_EQ(im.applyfn(recordUntilFive), 1);
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Coordinates now run from 100 to 111, so none equals 5 and all twelve elements are visited.
    for (int i = 0; i < im.pixelCount; ++i) im.array[i].data.coords = Coords(i + 100, 0);
    visited.clear();
    EXPECT_EQ(im.applyfn(recordUntilFive), 0);
    EXPECT_EQ(visited.size(), 12u);
    EXPECT_EQ(visited.front(), 100);
    EXPECT_EQ(visited.back(), 111);
}

}  // namespace
