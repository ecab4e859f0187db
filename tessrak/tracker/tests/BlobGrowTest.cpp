// Region growing on synthetic frames: pixels taken once, rejected cells
// not spreading, the seed search's order and reach, ownership against
// several blobs, and no allocation while growing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/Blob.h"
#include "testsupport/AllocCount.h"
#include "testsupport/FrameMaker.h"

namespace {

const int W = 320, H = 240, CELL = 12;  // 27 x 20 cells, the last column 8 wide

std::vector<Pixel*> pixelsOf(llSingleP<Pixel>& list) {
    std::vector<Pixel*> out;
    for (llPix p = list.first(); p; p = list.next(p)) out.push_back(list.item(p));
    return out;
}

class Grow : public testing::Test {
  protected:
    static void SetUpTestSuite() { Blob::initClass(W, H, CELL, CELL); }

    void SetUp() override {
        Pixel::thresh2 = 9.0f;
        Pixel::mutualThresh = 0.8f;
        Cell::classifyPercentThresh = 0.2f;
        Blob::subWoohoo = 2;
        Blob::initSearchCoords(6);
        Blob::stateImage.clear();
        Blob::cellImage.clear();
        tl::setColourModel(flesh);
    }
    void TearDown() override { list.clear(); }

    // Flesh over cells [ci0, ci1] x [cj0, cj1] (inclusive).
    void fleshCells(int ci0, int cj0, int ci1, int cj1) {
        frame.fillRect(ci0 * CELL, cj0 * CELL, (ci1 - ci0 + 1) * CELL, (cj1 - cj0 + 1) * CELL,
                       tl::FrameMaker::flesh());
    }
    int grow(int u, int v) {
        Coords seed(u, v);
        return Blob::expandWoohoo3(seed, flesh, frame.image(), 0, nullptr, nullptr, nullptr, list);
    }
    int cellState(int ci, int cj) {
        return Blob::cellImage.array[cj * Blob::cellImage.width + ci].state;
    }
    static int cellOf(const Pixel* p) {
        return (p->coords.v / CELL) * Blob::cellImage.width + p->coords.u / CELL;
    }
    std::set<int> cellsOfList() {
        std::set<int> cells;
        for (Pixel* p : pixelsOf(list)) cells.insert(cellOf(p));
        return cells;
    }
    static int cellIndex(int ci, int cj) { return cj * Blob::cellImage.width + ci; }

    tl::FrameMaker frame{W, H};
    qmGaussianInv flesh;
    llSingleP<Pixel> list;
};

TEST(BlobClass, InitClassLaysOutPixelsCellsAndPattern) {
    Blob::initClass(W, H, CELL, CELL);
    ASSERT_EQ(Blob::stateImage.pixelCount, W * H);
    for (int i : {0, 1, 319, 320, 12345, W * H - 1}) {
        EXPECT_EQ(Blob::stateImage.array[i].data.coords.u, i % W) << i;
        EXPECT_EQ(Blob::stateImage.array[i].data.coords.v, i / W) << i;
    }
    EXPECT_EQ(Blob::cellImage.width, 27);
    EXPECT_EQ(Blob::cellImage.pixelCount, 27 * 20);
    EXPECT_EQ(Blob::cellImage.pixelMap, &Blob::stateImage);
    EXPECT_EQ(Blob::rgbImage.pixelCount, W * H);
    EXPECT_EQ(Blob::rgbImage.width, W);
    EXPECT_EQ(Blob::searchCoordsCount, 25);
    EXPECT_GE(llSingleP<Coords>::nodeFarmCount, W * H);
    EXPECT_GE(llSingleP<Pixel>::nodeFarmCount, W * H);
}

TEST(BlobClass, SearchPatternGoesOutwardAlongTheAxes) {
    delete[] Blob::searchCoords;
    Blob::searchCoords = nullptr;
    Blob::searchCoordsCount = 0;

    Blob::initSearchCoords(2);
    const int expected[9][2] = {{0, 0}, {1, 0},  {-1, 0}, {0, 1}, {0, -1},
                                {2, 0}, {-2, 0}, {0, 2},  {0, -2}};
    ASSERT_EQ(Blob::searchCoordsCount, 9);
    const Coords* first = Blob::searchCoords;
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(Blob::searchCoords[k].u, expected[k][0]) << k;
        EXPECT_EQ(Blob::searchCoords[k].v, expected[k][1]) << k;
    }
    // A pattern long enough already is kept as it is.
    Blob::initSearchCoords(2);
    Blob::initSearchCoords(1);
    EXPECT_EQ(Blob::searchCoordsCount, 9);
    EXPECT_EQ(Blob::searchCoords, first);

    Blob::initSearchCoords(6);
    EXPECT_EQ(Blob::searchCoordsCount, 25);
    EXPECT_EQ(Blob::searchCoords[24].u, 0);
    EXPECT_EQ(Blob::searchCoords[24].v, -6);
}

TEST_F(Grow, TakesEverySampleOfAFleshRectangleOnce) {
    fleshCells(5, 4, 9, 7);  // 5 x 4 cells
    ASSERT_EQ(grow(7 * CELL + 3, 5 * CELL + 3), 0);

    const std::vector<Pixel*> pixels = pixelsOf(list);
    EXPECT_EQ(pixels.size(), 20u * 36u);
    EXPECT_EQ(std::set<Pixel*>(pixels.begin(), pixels.end()).size(), pixels.size());
    for (Pixel* p : pixels) {
        EXPECT_GE(p->coords.u, 5 * CELL);
        EXPECT_LT(p->coords.u, 10 * CELL);
        EXPECT_GE(p->coords.v, 4 * CELL);
        EXPECT_LT(p->coords.v, 8 * CELL);
        EXPECT_EQ(p->coords.u % 2, 0);
        EXPECT_EQ(p->coords.v % 2, 0);
        EXPECT_EQ(p->whichClass, 0);
    }
    // Accepted cells 3; the ring around them was tried and rejected (1);
    // nothing further out was touched.
    for (int cj = 0; cj < 20; ++cj) {
        for (int ci = 0; ci < 27; ++ci) {
            const bool inside = ci >= 5 && ci <= 9 && cj >= 4 && cj <= 7;
            const bool ring = !inside && ci >= 4 && ci <= 10 && cj >= 3 && cj <= 8;
            EXPECT_EQ(cellState(ci, cj), inside ? 3 : ring ? 1 : 0) << ci << "," << cj;
        }
    }
    EXPECT_EQ(Blob::cellImage.hitList.nodeCount, 20 + 7 * 6 - 20);
}

TEST_F(Grow, ListsTheSeedCellFirstWithItsLastSampleFirst) {
    fleshCells(5, 4, 6, 4);
    ASSERT_EQ(grow(6 * CELL, 4 * CELL), 0);
    const std::vector<Pixel*> pixels = pixelsOf(list);
    ASSERT_EQ(pixels.size(), 72u);
    // Seed cell (6, 4): popped from its stack, the last sample first.
    EXPECT_EQ(pixels[0]->coords.u, 6 * CELL + 10);
    EXPECT_EQ(pixels[0]->coords.v, 4 * CELL + 10);
    EXPECT_EQ(pixels[35]->coords.u, 6 * CELL);
    EXPECT_EQ(pixels[35]->coords.v, 4 * CELL);
    for (int k = 0; k < 36; ++k) EXPECT_EQ(cellOf(pixels[k]), cellIndex(6, 4));
    for (int k = 36; k < 72; ++k) EXPECT_EQ(cellOf(pixels[k]), cellIndex(5, 4));
}

TEST_F(Grow, GrowsAcrossTheNarrowBorderColumn) {
    fleshCells(24, 0, 26, 1);  // includes the 8-wide last column and the top row
    ASSERT_EQ(grow(W - 1, 0), 0);
    EXPECT_EQ(list.nodeCount, 2 * (36 + 36 + 24));
}

TEST_F(Grow, RejectedCellsDoNotSpread) {
    fleshCells(2, 2, 4, 4);
    fleshCells(6, 2, 8, 4);
    // Bridge cell (5, 3): 7 of its 36 samples flesh, too few.
    for (int k = 0; k < 6; ++k) frame.setPixel(5 * CELL + 2 * k, 3 * CELL, tl::FrameMaker::flesh());
    frame.setPixel(5 * CELL, 3 * CELL + 2, tl::FrameMaker::flesh());
    ASSERT_EQ(grow(3 * CELL, 3 * CELL), 0);
    EXPECT_EQ(list.nodeCount, 9 * 36);
    for (int c : cellsOfList()) EXPECT_LT(c % Blob::cellImage.width, 5);
    EXPECT_EQ(cellState(5, 3), 1);
    EXPECT_EQ(cellState(6, 3), 0);
}

TEST_F(Grow, TakesOnlyTheAcceptedSamplesOfAnAcceptedCell) {
    fleshCells(3, 3, 3, 3);
    // 6 samples of the seed cell turned off-colour: 30 of 36 remain.
    for (int k = 0; k < 6; ++k) frame.setLuma(3 * CELL + 2 * k, 3 * CELL + 4, 0);
    ASSERT_EQ(grow(3 * CELL, 3 * CELL), 0);
    EXPECT_EQ(list.nodeCount, 30);
    for (Pixel* p : pixelsOf(list)) EXPECT_NE(p->coords.v, 3 * CELL + 4);
}

TEST_F(Grow, CellsReachedBeforeAreNeverTakenAgain) {
    fleshCells(5, 4, 9, 7);
    ASSERT_EQ(grow(7 * CELL, 5 * CELL), 0);
    const int first = list.nodeCount;

    // Every candidate of the pattern was reached before or is background.
    EXPECT_EQ(grow(7 * CELL, 5 * CELL), 1);
    EXPECT_EQ(list.nodeCount, first);
    EXPECT_EQ(grow(5 * CELL, 4 * CELL), 1);
    EXPECT_EQ(list.nodeCount, first);

    // After clearing, the region is there to be grown again.
    Blob::cellImage.clear();
    llSingleP<Pixel> again;
    Coords seed(7 * CELL, 5 * CELL);
    ASSERT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 0, nullptr, nullptr, nullptr, again),
              0);
    EXPECT_EQ(again.nodeCount, first);
}

TEST_F(Grow, SecondSeedTakesOnlyWhatTheFirstLeft) {
    fleshCells(2, 2, 4, 4);
    fleshCells(12, 2, 14, 4);
    ASSERT_EQ(grow(3 * CELL, 3 * CELL), 0);
    EXPECT_EQ(list.nodeCount, 9 * 36);
    ASSERT_EQ(grow(13 * CELL, 3 * CELL), 0);
    EXPECT_EQ(list.nodeCount, 18 * 36);
    const std::vector<Pixel*> pixels = pixelsOf(list);
    EXPECT_EQ(std::set<Pixel*>(pixels.begin(), pixels.end()).size(), pixels.size());
}

// Seed in background cell (10, 10); flesh in single cells at the given
// offsets. The first offset of the pattern that holds flesh is taken.
struct SearchCase {
    const char* name;
    std::vector<std::pair<int, int>> fleshAt;
    int found;  // index into fleshAt, -1 when nothing is found
};

// Shown in test listings by its name.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class GrowSearch : public Grow, public testing::WithParamInterface<SearchCase> {};

TEST_P(GrowSearch, TakesTheFirstFleshCellOfThePattern) {
    const SearchCase& c = GetParam();
    for (auto& o : c.fleshAt) fleshCells(10 + o.first, 10 + o.second, 10 + o.first, 10 + o.second);
    const int r = grow(10 * CELL + 5, 10 * CELL + 5);
    if (c.found < 0) {
        EXPECT_EQ(r, 1);
        EXPECT_EQ(list.nodeCount, 0);
        return;
    }
    ASSERT_EQ(r, 0);
    const auto& o = c.fleshAt[c.found];
    EXPECT_EQ(cellsOfList(), std::set<int>{cellIndex(10 + o.first, 10 + o.second)});
    EXPECT_EQ(list.nodeCount, 36);
}

INSTANTIATE_TEST_SUITE_P(Offsets, GrowSearch,
                         testing::Values(SearchCase{"OwnCell", {{0, 0}, {2, 0}}, 0},
                                         SearchCase{"RightBeforeLeft", {{-1, 0}, {1, 0}}, 1},
                                         SearchCase{"LeftBeforeBelow", {{0, 2}, {-2, 0}}, 1},
                                         SearchCase{"BelowBeforeAbove", {{0, -1}, {0, 1}}, 1},
                                         SearchCase{"NearestFirst", {{2, 0}, {0, -1}}, 1},
                                         SearchCase{"ReachesSixCells", {{0, -6}}, 0},
                                         SearchCase{"ReachesSixCellsLeft", {{-6, 0}}, 0},
                                         SearchCase{"SevenCellsIsTooFar", {{7, 0}}, -1},
                                         SearchCase{"NoDiagonals", {{1, 1}, {-2, -2}}, -1}),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Grow, SeedSearchSkipsCellsOutsideTheImage) {
    fleshCells(0, 0, 0, 0);
    ASSERT_EQ(grow(-100, -100), 1) << "seed cell (-8, -8): every candidate outside or background";
    ASSERT_EQ(grow(0, 0), 0);
    EXPECT_EQ(list.nodeCount, 36);
}

// From every cell of the grid, borders and corners included, the search
// takes the first cell of the pattern that lies inside the grid and holds
// flesh, over a scatter of flesh cells.
TEST_F(Grow, SeedSearchFromEveryCellTakesTheFirstFleshCellInsideTheGrid) {
    const int cw = Blob::cellImage.width, ch = Blob::cellImage.pixelCount / cw;
    auto isFlesh = [](int ci, int cj) { return (ci * 3 + cj * 5) % 11 == 0; };
    for (int cj = 0; cj < ch; ++cj)
        for (int ci = 0; ci < cw; ++ci)
            if (isFlesh(ci, cj)) fleshCells(ci, cj, ci, cj);
    long found = 0;
    for (int cj = 0; cj < ch; ++cj) {
        for (int ci = 0; ci < cw; ++ci) {
            int expected = -1;
            for (int k = 0; k < Blob::searchCoordsCount && expected < 0; ++k) {
                const int u = ci + Blob::searchCoords[k].u, v = cj + Blob::searchCoords[k].v;
                if (u >= 0 && u < cw && v >= 0 && v < ch && isFlesh(u, v))
                    expected = cellIndex(u, v);
            }
            list.clear();
            Blob::stateImage.clear();
            Blob::cellImage.clear();
            const int r = grow(ci * CELL + 5, cj * CELL + 5);
            ASSERT_EQ(r, expected < 0 ? 1 : 0) << "seed cell " << ci << "," << cj;
            if (expected < 0) continue;
            EXPECT_EQ(cellOf(list.item(list.first())), expected) << "seed cell " << ci << "," << cj;
            ++found;
        }
    }
    EXPECT_GT(found, cw * ch / 2);
}

TEST_F(Grow, SeedFarLeftOfTheOnlyFleshFindsNothing) {
    fleshCells(15, 8, 18, 11);
    Pixel* marker = &Blob::stateImage.array[0].data;
    list.append(marker);
    ASSERT_EQ(grow(15 * CELL - 100, 9 * CELL), 1);
    ASSERT_EQ(list.nodeCount, 1);
    EXPECT_EQ(list.item(list.first()), marker);
}

TEST_F(Grow, RejectedSeedCandidatesAreNotTriedAgain) {
    // Cell (11, 10) is half flesh: rejected as a candidate, it stays
    // touched and does not join the region grown from (12, 10) later.
    fleshCells(12, 10, 13, 11);
    frame.fillRect(11 * CELL, 10 * CELL, 2, CELL, tl::FrameMaker::flesh());  // 6 of 36
    EXPECT_EQ(grow(11 * CELL, 10 * CELL), 0);  // (11,10) rejected, then (12,10) accepted
    EXPECT_EQ(cellState(11, 10), 1);
    EXPECT_EQ(list.nodeCount, 4 * 36);
}

// Ownership while growing: a flesh band with two spatial models, one at
// each end; pixels near the middle are contested.
TEST_F(Grow, GivesEachPixelToItsNearestBlobAndCountsContestedOnes) {
    fleshCells(5, 5, 16, 6);
    qmGaussian s0, s1;
    qmGaussianInv i0, i1;
    const real m0[2] = {6 * CELL, 6 * CELL}, m1[2] = {16 * CELL, 6 * CELL};
    qmMatrix inv(2, 2);
    inv.setDiagonal(1.0f / 400);
    i0.set(qmVector(2, m0), inv);
    i1.set(qmVector(2, m1), inv);
    qmGaussianInvRef space[3];
    space[0].set(i0);
    space[1].set(i1);
    // A third blob far off the band.
    const real m2[2] = {300, 230};
    qmGaussianInv i2(qmVector(2, m2), inv);
    space[2].set(i2);
    real dist2[3];
    int crash[3] = {0, 0, 0};

    Coords seed(10 * CELL, 5 * CELL);
    ASSERT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, crash, list), 0);

    int listed[3] = {0, 0, 0};
    for (Pixel* p : pixelsOf(list)) {
        double d[3];
        const real* means[3] = {m0, m1, m2};
        for (int k = 0; k < 3; ++k) {
            const double du = p->coords.u - means[k][0], dv = p->coords.v - means[k][1];
            d[k] = (du * du + dv * dv) / 400;
        }
        const int nearest = d[0] <= d[1] ? 0 : 1;
        ASSERT_EQ(p->whichClass, nearest) << p->coords.u << "," << p->coords.v;
        EXPECT_LE(d[nearest] / d[1 - nearest], 0.8 + 1e-4);
        ++listed[nearest];
    }
    // Samples of the 24 accepted cells: listed or contested.
    EXPECT_GT(crash[0], 0);
    EXPECT_EQ(crash[0], crash[1]);
    EXPECT_EQ(crash[2], 0);
    EXPECT_GT(listed[0], 0);
    EXPECT_GT(listed[1], 0);
    EXPECT_EQ(listed[0] + listed[1] + crash[0], 24 * 36);
}

// Three blobs 30 pixels wide (one standard deviation) left, right and above
// the middle of a 320 x 240 frame, sharing one flesh ellipse grown from its
// centre.
class GrowThreeBlobs : public Grow {
  protected:
    static qmVector at(real u, real v) {
        const real m[2] = {u, v};
        return qmVector(2, m);
    }
    static qmMatrix inverse() {
        qmMatrix inv(2, 2);
        inv.setDiagonal(1.0f / 900);
        return inv;
    }
    void SetUp() override {
        Grow::SetUp();
        frame.fillEllipse(160, 120, 100, 80, tl::FrameMaker::flesh());
        space[0].set(g0);
        space[1].set(g1);
        space[2].set(g2);
    }
    qmGaussianInv g0{at(100, 120), inverse()}, g1{at(220, 120), inverse()},
        g2{at(160, 50), inverse()};
    qmGaussianInvRef space[3];
    real dist2[3];
    int crash[3] = {0, 0, 0};
    Coords seed{160, 120};
};

// The owners form hands each blob exactly the positions the list form
// gives it, in the list's order, with the same crash counts; both grow
// the same region over an ellipse that three blobs share.
TEST_F(GrowThreeBlobs, OwnersFormGivesEachBlobThePositionsOfTheListForm) {
    ASSERT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, crash, list), 0);
    std::vector<const Coords*> expected[3];
    for (Pixel* p : pixelsOf(list)) expected[p->whichClass].push_back(&p->coords);

    Blob::stateImage.clear();
    Blob::cellImage.clear();
    llSingleP<Coords> owned[3];
    llSingleP<Coords>* owners[3] = {&owned[0], &owned[1], &owned[2]};
    int ownedCrash[3] = {0, 0, 0};
    ASSERT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, ownedCrash, owners),
              0);
    for (int k = 0; k < 3; ++k) {
        std::vector<const Coords*> got;
        for (llPix p = owned[k].first(); p; p = owned[k].next(p)) got.push_back(owned[k].item(p));
        EXPECT_FALSE(got.empty()) << "blob " << k;
        EXPECT_EQ(got, expected[k]) << "blob " << k;
        EXPECT_EQ(ownedCrash[k], crash[k]) << "blob " << k;
    }
}

TEST_F(GrowThreeBlobs, AllocatesNothingWhileGrowing) {
    // Warm up once, as a running tracker would have.
    Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, crash, list);
    list.clear();
    Blob::stateImage.clear();
    Blob::cellImage.clear();

    {
        tl::AllocCount::Scope scope;
        EXPECT_EQ(
            Blob::expandWoohoo3(seed, flesh, frame.image(), 0, nullptr, nullptr, nullptr, list), 0);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(list.nodeCount, 4000);
    list.clear();
    Blob::cellImage.clear();
    {
        tl::AllocCount::Scope scope;
        EXPECT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, crash, list), 0);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(list.nodeCount, 1000);
    list.clear();
    Blob::cellImage.clear();
    llSingleP<Coords> owned[3];
    llSingleP<Coords>* owners[3] = {&owned[0], &owned[1], &owned[2]};
    {
        tl::AllocCount::Scope scope;
        EXPECT_EQ(Blob::expandWoohoo3(seed, flesh, frame.image(), 3, space, dist2, crash, owners),
                  0);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_GT(owned[0].nodeCount + owned[1].nodeCount + owned[2].nodeCount, 1000);
}

TEST_F(Grow, SimilarComparesOnePixelWithTheClass) {
    vliYUVPixel p = tl::FrameMaker::flesh();
    EXPECT_EQ(Blob::similar(p, flesh, 9.0f), 1);
    p.y += 2;
    p.u += 2;  // squared distance 8
    EXPECT_EQ(Blob::similar(p, flesh, 9.0f), 1);
    EXPECT_EQ(Blob::similar(p, flesh, 8.0f), 0);
    EXPECT_EQ(Blob::tmpPixelVector[0], p.y);
    EXPECT_EQ(Blob::tmpPixelVector[1], p.u);
    EXPECT_EQ(Blob::tmpPixelVector[2], p.v);
}

}  // namespace
