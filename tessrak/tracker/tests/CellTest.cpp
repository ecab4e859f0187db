// Cells and the cell grid: sampling counts and acceptance thresholds on
// full and border cells, the strict and non-strict colour tests, and the
// grid's geometry for sizes that are not multiples of the cell size.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/Cell.h"
#include "tessrak/tracker/CellImage.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/StateImage.h"
#include "testsupport/FrameMaker.h"

namespace {

// The per-pixel callback receives nothing but the pixel, so its position travels through these two
// globals. Grid's constructor must set both just before it walks the pixels.
int coordCount = 0;
int coordWidth = 1;
// Turns a running index into row-by-row coordinates: in a 20-wide image, index 25 becomes u = 25 %
// 20 = 5, v = 25 / 20 = 1. The result is right only while applyfn visits the pixels in row order.
int setCoords(Pixel* p) {
    p->coords = Coords(coordCount % coordWidth, coordCount / coordWidth);
    ++coordCount;
    return 0;
}

// A pixel state image with coordinates and the cell grid over it.
struct Grid {
    // Declared before the cells because the grid keeps a pointer to this image; members are
    // destroyed in reverse order, so the grid goes first.
    StateImage<Pixel> pixels;
    CellImage cells;

    Grid(int pw, int ph, int nw, int nh) {
        pixels.init(pw, ph);
        // The counter keeps its value between grids; without the reset a second Grid would number
        // its pixels from where the first one stopped.
        coordCount = 0;
        coordWidth = pw;
        pixels.applyfn(setCoords);
        cells.init(&pixels, nw, nh);
    }
    // i is the column and j the row of the cell. Neither is range-checked here.
    Cell& cell(int i, int j) { return cells.array[j * cells.width + i].data; }
};

// Off-flesh luma everywhere (squared distance 50^2), so a test makes a
// sample flesh by giving it the flesh luma.
const unsigned char offLuma = tl::FrameMaker::flesh().y + 50;

void fillOffFlesh(tl::FrameMaker& frame) {
    vliYUVPixel off = tl::FrameMaker::flesh();
    // Chroma stays at the flesh value, so changing a pixel's luma alone is enough to make it flesh
    // again.
    off.y = offLuma;
    frame.fill(off);
}

// The thresholds are class-wide statics, so SetUp writes them before each test; a test may change
// them without affecting the next one in this fixture.
class CellTest : public testing::Test {
  protected:
    void SetUp() override {
        // Compared with a squared distance: 9 corresponds to a luma that is 3 steps off the flesh
        // value.
        Pixel::thresh2 = 9.0f;
        Cell::classifyPercentThresh = 0.2f;
        tl::setColourModel(flesh);
    }
    qmGaussianInv flesh;
};

TEST_F(CellTest, NewCellIsAllZero) {
    Cell c;
    EXPECT_EQ(c.pixelCount, 0);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.array, nullptr);
    EXPECT_EQ(c.stackCount, 0);
    EXPECT_EQ(c.stack, nullptr);
}

TEST_F(CellTest, InitPutsTheStackAfterThePixelPointers) {
    // Twice the pixel count: 12 pointers to the cell's pixels, then 12 slots for the stack, which
    // is enough even when every pixel is accepted.
    Pixel* store[2 * 12];
    Cell c;
    c.init(4, 3, store);
    EXPECT_EQ(c.pixelCount, 12);
    EXPECT_EQ(c.width, 4);
    EXPECT_EQ(c.array, store);
    EXPECT_EQ(c.stack, store + 12);
    EXPECT_EQ(c.stackCount, 0);
}

// One cell of a pw x ph image with 12 x 12 cells; the first `flesh`
// samples (in sampling order) get the flesh colour.
struct SampleCase {
    const char* name;
    // Image size in pixels, then the column and row of the cell under test.
    int pw, ph, ci, cj;
    int cellW, cellH;
    // Samples taken at step 2, with each side rounded up: a 5 x 3 cell gives 3 * 2 = 6.
    int samples;
    int flesh;
    // Expected return value of both classify forms: 1 when flesh / samples is strictly above 0.2,
    // otherwise 0.
    int accepted;
};

// Shown in test listings by its name.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class CellSampling : public CellTest, public testing::WithParamInterface<SampleCase> {};

TEST_P(CellSampling, AcceptsWhenMoreThanTheThresholdShareOfSamplesPass) {
    const SampleCase& c = GetParam();
    Grid grid(c.pw, c.ph, 12, 12);
    Cell& cell = grid.cell(c.ci, c.cj);
    // These two checks must stop the test on a mismatch, because the loops below index the cell's
    // pixel array with the expected width and height.
    ASSERT_EQ(cell.width, c.cellW);
    ASSERT_EQ(cell.pixelCount / cell.width, c.cellH);

    tl::FrameMaker frame(c.pw, c.ph);
    fillOffFlesh(frame);
    std::vector<Pixel*> expected;
    int k = 0;
    for (int j = 0; j < c.cellH; j += 2) {
        // k advances in the loop header, so samples skipped by the continue still count and k ends
        // as the total number of samples.
        for (int i = 0; i < c.cellW; i += 2, ++k) {
            if (k >= c.flesh) continue;
            Pixel* p = cell.array[j * cell.width + i];
            // The pixel's own coordinates place the change in the frame, as i and j are relative
            // to the cell: in the right border case the cell starts at u = 12.
            frame.setLuma(p->coords.u, p->coords.v, tl::FrameMaker::flesh().y);
            expected.push_back(p);
        }
    }
    ASSERT_EQ(k, c.samples);

    // With zero views and null view arguments, colour alone decides. The last argument is the
    // sampling step and has to match the step of 2 in the loops above.
    EXPECT_EQ(cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2),
              c.accepted);
    EXPECT_EQ(cell.stackCount, c.flesh);
    // Compares pointers, so both the identity and the order of the stacked samples must match.
    EXPECT_EQ(std::vector<Pixel*>(cell.stack, cell.stack + cell.stackCount), expected);

    // The colour-only form judges the loaded colours the same way.
    cell.set(frame.image());
    // The stack already holds the samples of the previous call; an unchanged count shows that
    // classify starts it afresh instead of appending.
    EXPECT_EQ(cell.classify(flesh, 2), c.accepted);
    EXPECT_EQ(cell.stackCount, c.flesh);
}

INSTANTIATE_TEST_SUITE_P(Cells, CellSampling,
                         testing::Values(
                             // 8 / 36 = 0.22 > 0.2; 7 / 36 = 0.19 is not enough.
                             SampleCase{"Full7of36", 24, 24, 0, 0, 12, 12, 36, 7, 0},
                             SampleCase{"Full8of36", 24, 24, 1, 1, 12, 12, 36, 8, 1},
                             SampleCase{"FullAll", 24, 24, 1, 0, 12, 12, 36, 36, 1},
                             SampleCase{"FullNone", 24, 24, 0, 1, 12, 12, 36, 0, 0},
                             // One 10 x 10 cell: 6 / 25 = 0.24; 5 / 25 = 0.2 exactly is not more.
                             SampleCase{"Small5of25", 10, 10, 0, 0, 10, 10, 25, 5, 0},
                             SampleCase{"Small6of25", 10, 10, 0, 0, 10, 10, 25, 6, 1},
                             // Right border cell of a 20-wide image: 8 x 12, 4 x 6 samples.
                             SampleCase{"RightBorder4of24", 20, 12, 1, 0, 8, 12, 24, 4, 0},
                             SampleCase{"RightBorder5of24", 20, 12, 1, 0, 8, 12, 24, 5, 1},
                             // Bottom right of 17 x 15: 5 x 3 cell, 3 x 2 samples; 1 / 6 = 0.17.
                             SampleCase{"Corner1of6", 17, 15, 1, 1, 5, 3, 6, 1, 0},
                             SampleCase{"Corner2of6", 17, 15, 1, 1, 5, 3, 6, 2, 1},
                             // A 1 x 1 cell has one sample.
                             SampleCase{"SinglePixel0", 13, 13, 1, 1, 1, 1, 1, 0, 0},
                             SampleCase{"SinglePixel1", 13, 13, 1, 1, 1, 1, 1, 1, 1}),
                         [](const testing::TestParamInfo<SampleCase>& info) {
                             // googletest builds the test name from this, so the names in the
                             // table must be unique and free of spaces and punctuation.
                             return std::string(info.param.name);
                         });

TEST_F(CellTest, SubsamplingStepSetsTheSampleGrid) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    frame.fill(tl::FrameMaker::flesh());
    Cell& cell = grid.cell(0, 0);
    // Pairs of step and expected count. Each side of 12 gives 12 / step samples, rounded up: step
    // 5 takes 0, 5 and 10, hence 3 * 3 = 9, while step 20 takes only the cell's first pixel.
    const int expected[][2] = {{1, 144}, {2, 36}, {3, 16}, {5, 9}, {12, 1}, {20, 1}};
    for (const auto& e : expected) {
        cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, e[0]);
        EXPECT_EQ(cell.stackCount, e[1]) << "sub " << e[0];
        for (int k = 0; k < cell.stackCount; ++k) {
            // The cell starts at the image origin, so image coordinates are also offsets within
            // the cell and must be multiples of the step.
            EXPECT_EQ(cell.stack[k]->coords.u % e[0], 0);
            EXPECT_EQ(cell.stack[k]->coords.v % e[0], 0);
        }
    }
}

TEST_F(CellTest, StackHoldsSamplesInSamplingOrderAndNothingBetween) {
    Grid grid(24, 24, 12, 12);
    tl::FrameMaker frame(24, 24);
    frame.fill(tl::FrameMaker::flesh());
    Cell& cell = grid.cell(1, 1);
    ASSERT_EQ(cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2), 1);
    ASSERT_EQ(cell.stackCount, 36);
    int k = 0;
    for (int v = 12; v < 24; v += 2) {
        for (int u = 12; u < 24; u += 2, ++k) {
            EXPECT_EQ(cell.stack[k]->coords.u, u);
            EXPECT_EQ(cell.stack[k]->coords.v, v);
            // With no spatial views passed in, accepted samples carry class 0.
            EXPECT_EQ(cell.stack[k]->whichClass, 0);
        }
    }
}

TEST_F(CellTest, OnlySampledPixelsAreLoaded) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    frame.fill(tl::FrameMaker::flesh());
    // A marker that no load can produce, since the frame's bytes are unsigned; a pixel still at -1
    // was not touched.
    for (int i = 0; i < grid.pixels.pixelCount; ++i) grid.pixels.array[i].data.yuv[0] = -1;
    grid.cell(0, 0).setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2);
    for (int i = 0; i < grid.pixels.pixelCount; ++i) {
        const Pixel& p = grid.pixels.array[i].data;
        const bool sampled = p.coords.u % 2 == 0 && p.coords.v % 2 == 0;
        EXPECT_EQ(p.yuv[0], sampled ? tl::FrameMaker::flesh().y : -1)
            << p.coords.u << "," << p.coords.v;
    }
}

TEST_F(CellTest, SetLoadsEveryPixel) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    frame.fill(tl::FrameMaker::flesh());
    for (int i = 0; i < grid.pixels.pixelCount; ++i) grid.pixels.array[i].data.yuv[0] = -1;
    // Unlike the sampled form above, set takes no step and must overwrite the marker in all 144
    // pixels.
    EXPECT_EQ(grid.cell(0, 0).set(frame.image()), 0);
    for (int i = 0; i < grid.pixels.pixelCount; ++i)
        EXPECT_EQ(grid.pixels.array[i].data.yuv[0], tl::FrameMaker::flesh().y);
}

// The distance equals thresh2 exactly: setAndClassify accepts equality and passes 36 of 36,
// whereas classify demands less and passes none.
TEST_F(CellTest, SamplesExactlyAtThresholdPassOnlyTheOwnershipTest) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    vliYUVPixel edge = tl::FrameMaker::flesh();
    edge.y += 3;  // squared distance 9
    frame.fill(edge);
    Cell& cell = grid.cell(0, 0);
    EXPECT_EQ(cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2), 1);
    EXPECT_EQ(cell.stackCount, 36);
    // No reload is needed: the same step of 2 visits the very samples the previous call loaded.
    EXPECT_EQ(cell.classify(flesh, 2), 0);
    EXPECT_EQ(cell.stackCount, 0);
}

TEST_F(CellTest, ContestedSamplesAreCountedAndNotStacked) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    frame.fill(tl::FrameMaker::flesh());
    // Two identical spatial models: every pixel is a tie.
    const real mean[2] = {5.5f, 5.5f};
    qmMatrix inv(2, 2);
    // Small enough to keep the whole cell close to the mean: the corner (0, 0) has a squared
    // distance of 0.001 * (5.5^2 + 5.5^2), about 0.06.
    inv.setDiagonal(0.001f);
    qmGaussianInv space(qmVector(2, mean), inv);
    qmGaussianInvRef views[2];
    views[0].set(space);
    views[1].set(space);
    real dist2[2];
    int crash[2] = {0, 0};
    testing::internal::CaptureStderr();  // overlap warnings near the centre
    // Every sample is flesh, yet the result is 0, because contested samples stay off the stack and
    // so add nothing to the accepted share.
    EXPECT_EQ(grid.cell(0, 0).setAndClassify(frame.image(), flesh, 2, views, dist2, crash, 2), 0);
    // Ends the capture started above and drops the text; googletest allows only one stderr capture
    // at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(grid.cell(0, 0).stackCount, 0);
    // Each contested sample is counted once for both views involved, so the two counters reach 36
    // each.
    EXPECT_EQ(crash[0], 36);
    EXPECT_EQ(crash[1], 36);
}

TEST_F(CellTest, ThresholdIsTheClassWideValue) {
    Grid grid(12, 12, 12, 12);
    tl::FrameMaker frame(12, 12);
    fillOffFlesh(frame);
    for (int u = 0; u < 12; u += 2) frame.setLuma(u, 0, tl::FrameMaker::flesh().y);  // 6 of 36
    Cell& cell = grid.cell(0, 0);
    EXPECT_EQ(cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2), 0);
    // The share is 6 / 36 = 0.17, between the old and the new threshold. The existing cell follows
    // the change without a new init.
    Cell::classifyPercentThresh = 0.1f;
    EXPECT_EQ(cell.setAndClassify(frame.image(), flesh, 0, nullptr, nullptr, nullptr, 2), 1);
}

// Grid geometry.
struct GeometryCase {
    const char* name;
    int pw, ph, nw, nh;
    // Image size over cell size, rounded up: 17 x 15 with 8 x 4 cells gives 3 columns and 4 rows.
    int cellsPerRow, cellsPerColumn;
};

// Shown in test listings by its name.
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class CellImageGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(CellImageGeometry, CoversEveryPixelOnceWithBorderCellsCut) {
    const GeometryCase& c = GetParam();
    Grid grid(c.pw, c.ph, c.nw, c.nh);
    CellImage& ci = grid.cells;
    EXPECT_EQ(ci.cellWidth, c.nw);
    EXPECT_EQ(ci.cellHeight, c.nh);
    EXPECT_EQ(ci.pixelMap, &grid.pixels);
    ASSERT_EQ(ci.width, c.cellsPerRow);
    ASSERT_EQ(ci.pixelCount, c.cellsPerRow * c.cellsPerColumn);
    // Only a lower bound, as the counter belongs to the node type and not to this one grid.
    EXPECT_GE(llSingleP<State<Cell>>::nodeFarmCount, ci.pixelCount);

    std::set<const Pixel*> covered;
    // Each cell owns a slot sized for a full cell, pixel pointers plus stack: 288 entries for 12 x
    // 12. Border cells get the same slot, which keeps the offsets uniform.
    const int perCell = c.nw * 2 * c.nh;
    for (int j = 0; j < c.cellsPerColumn; ++j) {
        for (int i = 0; i < c.cellsPerRow; ++i) {
            const State<Cell>& s = ci.array[j * ci.width + i];
            const Cell& cell = s.data;
            EXPECT_EQ(s.state, 0);
            // Cuts the last column: for 320 pixels and i = 26, min(12, 320 - 312) = 8.
            const int w = std::min(c.nw, c.pw - i * c.nw);
            const int h = std::min(c.nh, c.ph - j * c.nh);
            ASSERT_EQ(cell.width, w) << i << "," << j;
            ASSERT_EQ(cell.pixelCount, w * h) << i << "," << j;
            EXPECT_EQ(cell.array, ci.pixels + (j * ci.width + i) * perCell);
            EXPECT_EQ(cell.stack, cell.array + cell.pixelCount);
            for (int jj = 0; jj < h; ++jj) {
                for (int ii = 0; ii < w; ++ii) {
                    // Rows are packed at the cut width w, not at nw, so a border cell's pointers
                    // have no gaps and its stack follows directly.
                    const Pixel* p = cell.array[jj * w + ii];
                    EXPECT_EQ(p->coords.u, i * c.nw + ii);
                    EXPECT_EQ(p->coords.v, j * c.nh + jj);
                    covered.insert(p);
                }
            }
        }
    }
    // The set ignores repeats, so this size is reached only when no pixel is missing from the
    // cells.
    EXPECT_EQ(static_cast<int>(covered.size()), c.pw * c.ph);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CellImageGeometry,
                         testing::Values(
                             // 320 = 26 x 12 + 8: the last column of cells is 8 wide.
                             GeometryCase{"Qvga12", 320, 240, 12, 12, 27, 20},
                             GeometryCase{"SmallerThanOneCell", 10, 10, 12, 12, 1, 1},
                             GeometryCase{"Multiple", 24, 36, 12, 12, 2, 3},
                             GeometryCase{"BothCut", 25, 14, 12, 12, 3, 2},
                             GeometryCase{"NonSquareCells", 17, 15, 8, 4, 3, 4},
                             GeometryCase{"SingleRow", 13, 1, 4, 4, 4, 1},
                             GeometryCase{"UnitCells", 3, 2, 1, 1, 3, 2}),
                         [](const testing::TestParamInfo<GeometryCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CellImage, ReinitReplacesTheGrid) {
    Grid grid(24, 24, 12, 12);
    grid.cells.init(&grid.pixels, 8, 8);
    EXPECT_EQ(grid.cells.width, 3);
    EXPECT_EQ(grid.cells.pixelCount, 9);
    // Cell 8 is the last of 3 x 3 and entry 63 the last of its 8 x 8 pixels, so it must be the
    // image's bottom right corner.
    EXPECT_EQ(grid.cells.array[8].data.array[63]->coords.u, 23);
    EXPECT_EQ(grid.cells.array[8].data.array[63]->coords.v, 23);
}

struct BadArgs {
    int pw, ph, nw, nh;
};

// Without this, googletest would list the parameter as raw bytes.
void PrintTo(const BadArgs& b, std::ostream* os) {
    *os << b.pw << "x" << b.ph << " cells " << b.nw << "x" << b.nh;
}

class CellImageDeathTest : public testing::TestWithParam<BadArgs> {};

TEST_P(CellImageDeathTest, InitWithBadSizesStops) {
    const BadArgs& b = GetParam();
    StateImage<Pixel> pixels;
    // Runs outside the death check, so the empty images in the table must get through this call;
    // the stop has to come from the grid's init.
    pixels.init(b.pw, b.ph);
    CellImage cells;
    // The pattern is a regular expression, hence the escaped parentheses. The statement runs in a
    // child process, so the test itself carries on.
    EXPECT_DEATH(cells.init(&pixels, b.nw, b.nh), "CellImage::init\\(\\): ERROR: bad args");
}

// Covers a zero cell width, a zero cell height, a negative cell width, an image with no pixels and
// an image with only its height zero.
INSTANTIATE_TEST_SUITE_P(Sizes, CellImageDeathTest,
                         testing::Values(BadArgs{10, 10, 0, 12}, BadArgs{10, 10, 12, 0},
                                         BadArgs{10, 10, -3, 12}, BadArgs{0, 0, 12, 12},
                                         BadArgs{5, 0, 12, 12}));

TEST(CellImageReportsDeathTest, ErrorStopsWithItsOwnFormat) {
    EXPECT_DEATH(CellImage::error("fn", "msg"), "CellImage::fn\\(\\): ERROR: msg");
}

TEST(CellReportsDeathTest, AlertPrintsAndErrorStops) {
    testing::internal::CaptureStderr();
    // alert has to return, or the checks after it would not run; error, with the same message
    // layout, must end the process.
    Cell::alert("fn", "msg");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cell: ERROR: fn(): msg\n");
    EXPECT_DEATH(Cell::error("fn", "msg"), "Cell: ERROR: fn\\(\\): msg");
}

}  // namespace
