// Drawing primitives: the pixel sets of lines, crosses and ellipses, clipping
// at every border, far-off coordinates, and what a pixel write means in each
// record kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/AllocCount.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// The width is even, so both pixels of a UYVY pair lie in one row. YUVPixelSet walks the store in
// steps of two and relies on that.
constexpr int W = 24;
constexpr int H = 20;

using Pixel = std::pair<int, int>;  // (u, v)
using PixelSet = std::set<Pixel>;

// Selects the primitive that apply calls, and with it how many entries of Shape::a are read: three
// for HLine, VLine and Cross, four for Line, six for Blob.
enum class Kind { HLine, VLine, Line, Blob, Cross };

struct Shape {
    std::string name;
    Kind kind;
    // Table rows give fewer than seven values; aggregate initialisation sets the rest to zero.
    double a[7];  // the primitive's arguments in declaration order, colour left out
    // Pixels the call must write, after clipping. An empty set means that the picture has to stay
    // as it was.
    PixelSet expect;
};

// Both ends are included, so rowRun(3, 2, 5) is the four pixels (2,3) to (5,3). With u0 > u1 the
// result is empty.
PixelSet rowRun(int v, int u0, int u1) {
    PixelSet s;
    for (int u = u0; u <= u1; ++u) s.insert({u, v});
    return s;
}

// Works like rowRun with the axes swapped. circle also passes rows above or below the picture and
// leaves the trimming to clip.
PixelSet columnRun(int u, int v0, int v1) {
    PixelSet s;
    for (int v = v0; v <= v1; ++v) s.insert({u, v});
    return s;
}

// The first set is a copy, so the caller's set is unchanged. A pixel present in both is kept once:
// the two runs of five in CrossInside share their centre and give 9 pixels.
PixelSet unite(PixelSet a, const PixelSet& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Circle of radius 2 (c11 = c22 = 1, d = 4): centre column 5 rows, its
// neighbours 3 (t = sqrt(3) truncates to 1), the outer columns 1.
PixelSet circle(int uc, int vc) {
    // The result has 5 + 3 + 3 + 1 + 1 = 13 pixels and may reach outside the picture when the
    // centre lies near a border.
    PixelSet s = unite(columnRun(uc, vc - 2, vc + 2),
                       unite(columnRun(uc - 1, vc - 1, vc + 1), columnRun(uc + 1, vc - 1, vc + 1)));
    s.insert({uc - 2, vc});
    s.insert({uc + 2, vc});
    return s;
}

// Turns an ideal shape into what a clipped drawing must leave. For circle(0, 10) the columns -2
// and -1 drop out with 1 + 3 pixels, so 9 of 13 remain.
PixelSet clip(const PixelSet& s) {
    PixelSet out;
    for (const Pixel& p : s)
        if (p.first >= 0 && p.first < W && p.second >= 0 && p.second < H) out.insert(p);
    return out;
}

PixelSet everything() {
    PixelSet s;
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u) s.insert({u, v});
    return s;
}

// Cases that both record kinds must satisfy with the same pixel set. A blob needs c11 * c22 - c12
// * c12 > 0: BlobDeterminantZero has 1 * 1 - 1 * 1 = 0. BlobNegativeDefinite meets that condition
// with (-1) * (-1) = 1 and must still draw nothing. The two huge blobs have a radius of sqrt(1e30)
// = 1e15, far more than the 1e12 to their centre, so they cover the whole picture.
const std::vector<Shape>& shapes() {
    // Coordinates are truncated, not rounded: 5.9, 2.2 and 3.7 become columns 2 to 5 of row 3. A
    // line has as many steps as its longer axis, so (1,2) to (7,17) has 15 steps and 14 pixels. It
    // starts half a pixel in; in LineFloatSteps 2.5 plus five float additions of 0.1 stays just
    // below 3, which is why row 5 is still in column 2. LineFromFarAway must write nothing
    // although the ideal segment crosses row 3 of the picture.
    static const std::vector<Shape> table = {
        // drawHLine(u0, u1, v)
        {"HLineReversedEnds", Kind::HLine, {5.9, 2.2, 3.7}, rowRun(3, 2, 5)},
        {"HLineLeftBorder", Kind::HLine, {-3.5, 2, 0}, rowRun(0, 0, 2)},
        {"HLineRightBorder", Kind::HLine, {W - 2, W + 5, 1}, rowRun(1, W - 2, W - 1)},
        {"HLineTruncatesRowTowardZero", Kind::HLine, {1, 2, -0.5}, rowRun(0, 1, 2)},
        {"HLineAboveTop", Kind::HLine, {1, 2, -1}, {}},
        {"HLineLastRow", Kind::HLine, {0, 1, H - 0.5}, rowRun(H - 1, 0, 1)},
        {"HLineBelowBottom", Kind::HLine, {0, 1, H}, {}},
        {"HLineFarEnds", Kind::HLine, {-1e30, 1e30, 2}, rowRun(2, 0, W - 1)},
        {"HLineNaN", Kind::HLine, {kNaN, 3, 2}, {}},
        // drawVLine(v0, v1, u)
        {"VLineReversedEnds", Kind::VLine, {5.9, 2.2, 3.7}, columnRun(3, 2, 5)},
        {"VLineTopBorder", Kind::VLine, {-4, 1, 6}, columnRun(6, 0, 1)},
        {"VLineBottomBorder", Kind::VLine, {H - 2, H + 9, 6}, columnRun(6, H - 2, H - 1)},
        {"VLineLeftOfImage", Kind::VLine, {0, 5, -1}, {}},
        {"VLineRightOfImage", Kind::VLine, {0, 5, W}, {}},
        {"VLineLastColumn", Kind::VLine, {0, 2, W - 0.1}, columnRun(W - 1, 0, 2)},
        {"VLineInfinite", Kind::VLine, {-kInf, kInf, 4}, columnRun(4, 0, H - 1)},
        // drawLine(u0, u1, v0, v1): the last two steps are not drawn
        {"LineLength10Writes9", Kind::Line, {0, 10, 0, 0}, rowRun(0, 0, 8)},
        {"LineBackwards", Kind::Line, {10, 0, 1, 1}, rowRun(1, 2, 10)},
        {"LineDiagonal", Kind::Line, {0, 5, 0, 5}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"LineLengthOneWritesNothing", Kind::Line, {3, 4, 3, 4}, {}},
        {"LineSteep",
         Kind::Line,
         {1, 7, 2, 17},
         {{1, 2},
          {1, 3},
          {2, 4},
          {2, 5},
          {3, 6},
          {3, 7},
          {3, 8},
          {4, 9},
          {4, 10},
          {5, 11},
          {5, 12},
          {5, 13},
          {6, 14},
          {6, 15}}},
        {"LineFloatSteps",
         Kind::Line,
         {2, 3, 0, 10},
         {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {3, 6}, {3, 7}, {3, 8}}},
        // From u = -4.5: -0.5 truncates to column 0 as well.
        {"LineLeftBorder", Kind::Line, {-5, 5, 2, 2}, rowRun(2, 0, 3)},
        {"LineRightBorder", Kind::Line, {W - 3, W + 7, 2, 2}, rowRun(2, W - 3, W - 1)},
        {"LineTopBorder", Kind::Line, {2, 2, -5, 5}, columnRun(2, 0, 3)},
        {"LineBottomBorder", Kind::Line, {2, 2, H - 3, H + 7}, columnRun(2, H - 3, H - 1)},
        {"LineLeavingForFar", Kind::Line, {0, 5e6, 3, 3}, rowRun(3, 0, W - 1)},
        {"LineFromFarAway", Kind::Line, {-1e30, 1e30, 3, 3}, {}},
        {"LineNaN", Kind::Line, {0, 10, kNaN, 5}, {}},
        // drawBlob(um, vm, c11, c22, c12, d)
        {"BlobCircle", Kind::Blob, {10, 10, 1, 1, 0, 4}, circle(10, 10)},
        {"BlobTilted",
         Kind::Blob,
         {10, 10, 1, 1, 0.5, 4},
         {{8, 10},
          {8, 11},
          {8, 12},
          {9, 9},
          {9, 10},
          {9, 11},
          {9, 12},
          {10, 8},
          {10, 9},
          {10, 10},
          {10, 11},
          {10, 12},
          {11, 8},
          {11, 9},
          {11, 10},
          {11, 11},
          {12, 8},
          {12, 9},
          {12, 10}}},
        {"BlobElongated",
         Kind::Blob,
         {10, 10, 0.25, 1, 0.3, 4},
         {{5, 11},  {6, 10},  {6, 11}, {6, 12},  {7, 10},  {7, 11},  {7, 12},  {8, 9},  {8, 10},
          {8, 11},  {8, 12},  {9, 9},  {9, 10},  {9, 11},  {9, 12},  {10, 8},  {10, 9}, {10, 10},
          {10, 11}, {10, 12}, {11, 8}, {11, 9},  {11, 10}, {11, 11}, {12, 8},  {12, 9}, {12, 10},
          {12, 11}, {13, 8},  {13, 9}, {13, 10}, {14, 8},  {14, 9},  {14, 10}, {15, 9}}},
        {"BlobLeftBorder", Kind::Blob, {0, 10, 1, 1, 0, 4}, clip(circle(0, 10))},
        {"BlobRightBorder", Kind::Blob, {W - 1, 10, 1, 1, 0, 4}, clip(circle(W - 1, 10))},
        {"BlobTopBorder", Kind::Blob, {10, 0, 1, 1, 0, 4}, clip(circle(10, 0))},
        {"BlobBottomBorder", Kind::Blob, {10, H - 1, 1, 1, 0, 4}, clip(circle(10, H - 1))},
        {"BlobTopLeftCorner", Kind::Blob, {0, 0, 1, 1, 0, 4}, clip(circle(0, 0))},
        {"BlobNarrowerThanAColumn", Kind::Blob, {10, 10, 1, 1, 0, -1}, {}},
        {"BlobDeterminantZero", Kind::Blob, {10, 10, 1, 1, 1, 4}, {}},
        {"BlobNegativeDefinite", Kind::Blob, {10, 10, -1, -1, 0, 4}, {}},
        {"BlobHugeFromFarRight", Kind::Blob, {1e12, 5, 1, 1, 0, 1e30}, everything()},
        {"BlobHugeFromFarLeft", Kind::Blob, {-1e12, 5, 1, 1, 0, 1e30}, everything()},
        {"BlobFarAway", Kind::Blob, {1e12, 5, 1, 1, 0, 4}, {}},
        {"BlobNaN", Kind::Blob, {kNaN, 5, 1, 1, 0, 4}, {}},
    };
    return table;
}

// drawCross(u, v, d), RGB records only: arms of d pixels, clipped at each
// corner (trunc(-5) = -5).
const std::vector<Shape>& crosses() {
    // Kept apart from shapes() because that table also runs on YUV records. Arms include the
    // centre: at u = W - 1 = 23 an arm of 5 reaches back to column 18, and the part beyond the
    // border is dropped.
    static const std::vector<Shape> table = {
        {"CrossInside", Kind::Cross, {10, 8, 2}, unite(rowRun(8, 8, 12), columnRun(10, 6, 10))},
        {"CrossTopLeft", Kind::Cross, {0, 0, 5}, unite(rowRun(0, 0, 5), columnRun(0, 0, 5))},
        {"CrossTopRight",
         Kind::Cross,
         {W - 1, 0, 5},
         unite(rowRun(0, W - 6, W - 1), columnRun(W - 1, 0, 5))},
        {"CrossBottomLeft",
         Kind::Cross,
         {0, H - 1, 5},
         unite(rowRun(H - 1, 0, 5), columnRun(0, H - 6, H - 1))},
        {"CrossBottomRight",
         Kind::Cross,
         {W - 1, H - 1, 5},
         unite(rowRun(H - 1, W - 6, W - 1), columnRun(W - 1, H - 6, H - 1))},
    };
    return table;
}

template <class Image, class Color>
void apply(Image& im, const Shape& s, const Color& c) {
    const double* a = s.a;
    switch (s.kind) {
        case Kind::HLine:
            im.drawHLine(a[0], a[1], a[2], c);
            break;
        case Kind::VLine:
            im.drawVLine(a[0], a[1], a[2], c);
            break;
        case Kind::Line:
            im.drawLine(a[0], a[1], a[2], a[3], c);
            break;
        case Kind::Blob:
            // drawBlob takes the colour between c12 and d, so a[5] has to follow c.
            im.drawBlob(a[0], a[1], a[2], a[3], a[4], c, a[5]);
            break;
        // A cross passed to this template draws nothing. RGB crosses are handled by the overload
        // below, which does not forward them here.
        case Kind::Cross:
            break;
    }
}

// Crosses exist for RGB records only.
void apply(vliRGBImageRef& im, const Shape& s, const vliRGBPixel& c) {
    // For an RGB record overload resolution prefers this plain function to the template. The other
    // kinds are forwarded with explicit template arguments, because an unqualified apply(im, s, c)
    // would pick this function again and recurse without end.
    if (s.kind == Kind::Cross)
        im.drawCross(s.a[0], s.a[1], c, static_cast<int>(s.a[2]));
    else
        apply<vliRGBImageRef, vliRGBPixel>(im, s, c);
}

// Draws into an RGB record whose store is exactly the picture (so
// AddressSanitizer sees any stray write) and returns the pixels written.
PixelSet drawnRGB(const Shape& s) {
    // The store starts as zero in all four bytes, so a nonzero byte after the call marks a written
    // pixel.
    std::vector<vliRGBPixel> store(W * H, vliRGBPixel(0, 0, 0, 0));
    vliRGBImageRef im(W, H, reinterpret_cast<unsigned char*>(store.data()));
    // The bad blobs in the table print a message. It is captured and dropped here to keep the test
    // output readable; BadBlobIsReported checks its text.
    testing::internal::CaptureStderr();
    // The four components are nonzero and distinct, so a skipped or swapped byte shows up in the
    // checks below. The last one, 4, lands in xbgr[0].
    apply(im, s, vliRGBPixel(1, 2, 3, 4));
    testing::internal::GetCapturedStderr();
    PixelSet got;
    for (int i = 0; i < W * H; ++i) {
        const vliRGBPixel p = store[i];
        // One nonzero byte is enough to count the pixel as written, so a partly copied colour
        // fails the checks inside instead of passing as undrawn.
        if (p.xbgr[0] | p.xbgr[1] | p.xbgr[2] | p.xbgr[3]) {
            // All four bytes of the colour are copied.
            EXPECT_EQ(p.xbgr[0], 4);
            EXPECT_EQ(p.getRed(), 1);
            EXPECT_EQ(p.getGreen(), 2);
            EXPECT_EQ(p.getBlue(), 3);
            // The flat index runs row by row: i = 25 gives column 25 % 24 = 1 and row 25 / 24 = 1.
            got.insert({i % W, i / W});
        }
    }
    return got;
}

class Shapes : public ::testing::TestWithParam<Shape> {};
class Crosses : public ::testing::TestWithParam<Shape> {};

TEST_P(Shapes, RGBPixelSet) { EXPECT_EQ(drawnRGB(GetParam()), GetParam().expect); }

TEST_P(Crosses, RGBPixelSet) { EXPECT_EQ(drawnRGB(GetParam()), GetParam().expect); }

TEST_P(Shapes, YUVPixelSet) {
    const Shape& s = GetParam();
    std::vector<unsigned char> store(2 * W * H, 0);
    vliYUVImageRef im(W, H, store.data());
    testing::internal::CaptureStderr();
    apply(im, s, vliYUVPixel(200, 90, 60));
    // Unlike the RGB record, the YUV record must stay silent for the whole table, including the
    // blobs it refuses to draw.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    PixelSet got;
    // Luma belongs to a single pixel and the drawn value is 200, so a nonzero Y in the zeroed
    // store identifies the written pixels. Chroma could not, since a pair shares it.
    for (int i = 0; i < W * H; ++i)
        if (im.getY(i)) got.insert({i % W, i / W});
    EXPECT_EQ(got, s.expect);
    // Every pair with a drawn pixel carries the colour's chroma, others none.
    for (int i = 0; i < W * H; i += 2) {
        // One drawn pixel is enough to recolour the pair. A vertical line in column 3 leaves the
        // luma of column 2 at 0, yet the pair of columns 2 and 3 must hold 90 and 60.
        const bool touched = im.getY(i) || im.getY(i + 1);
        EXPECT_EQ(im.getU(i), touched ? 90 : 0) << i;
        EXPECT_EQ(im.getV(i), touched ? 60 : 0) << i;
    }
}

// The name becomes part of the test's name, so a new row needs one that is unique in its table and
// made of letters, digits or underscores; GoogleTest rejects others.
std::string shapeName(const testing::TestParamInfo<Shape>& info) { return info.param.name; }

// Each row of shapes() runs twice, once through RGBPixelSet and once through YUVPixelSet.
INSTANTIATE_TEST_SUITE_P(Table, Shapes, ::testing::ValuesIn(shapes()), shapeName);
INSTANTIATE_TEST_SUITE_P(Table, Crosses, ::testing::ValuesIn(crosses()), shapeName);

TEST(vliRGBImageRef, BadBlobIsReported) {
    std::vector<vliRGBPixel> store(W * H, vliRGBPixel(0, 0, 0, 0));
    vliRGBImageRef im(W, H, reinterpret_cast<unsigned char*>(store.data()));
    testing::internal::CaptureStderr();
    // With c11 = c22 = c12 = 1 the determinant is exactly 0, the edge of the rejected range.
    im.drawBlob(10, 10, 1, 1, 1, vliRGBPixel(1, 1, 1), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vliRGBImageRef::drawBlob: bad blob: determ <= 0\n");
    // A capture ends when its text is fetched, so the second blob needs a new one. Its determinant
    // is 1 and it must print nothing.
    testing::internal::CaptureStderr();
    im.drawBlob(10, 10, 1, 1, 0, vliRGBPixel(1, 1, 1), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(vliYUVImageRef, DrawingAtOddColumnChangesLeftNeighbourChroma) {
    std::vector<unsigned char> store(2 * 6 * 2, 0);
    vliYUVImageRef im(6, 2, store.data());
    for (int i = 0; i < 12; ++i) im.setPixel(i, vliYUVPixel(50, 100, 110));
    // Column 3 is the second pixel of the pair (2,3) and column 4 the first of (4,5). Columns 2
    // and 5 therefore keep luma 50 but take chroma 90 and 60, while the pair (0,1) is not touched.
    im.drawHLine(3, 4, 0, vliYUVPixel(200, 90, 60));
    const int expect[6][3] = {{50, 100, 110}, {50, 100, 110}, {50, 90, 60},
                              {200, 90, 60},  {200, 90, 60},  {50, 90, 60}};
    for (int u = 0; u < 6; ++u) {
        const vliYUVPixel p = im.getPixel(u, 0);
        EXPECT_EQ(p.y, expect[u][0]) << u;
        EXPECT_EQ(p.u, expect[u][1]) << u;
        EXPECT_EQ(p.v, expect[u][2]) << u;
        EXPECT_EQ(im.getPixel(u, 1).y, 50);
    }
}

// A last row shorter than the width: only the pixels that exist are written.
TEST(Drawing, ShortLastRowIsClipped) {
    const int width = 4, count = 10;  // rows of 4, 4 and 2 pixels
    std::vector<vliRGBPixel> rgbStore(count, vliRGBPixel(0, 0, 0, 0));
    // The sized constructor describes full rows, so the record is built empty and its two counts
    // are set by hand.
    vliRGBImageRef rgb(0, 0, reinterpret_cast<unsigned char*>(rgbStore.data()));
    rgb.pixelCount = count;
    rgb.width = width;
    std::vector<unsigned char> yuvStore(2 * count, 0);
    vliYUVImageRef yuv(0, 0, yuvStore.data());
    yuv.pixelCount = count;
    yuv.width = width;
    const vliRGBPixel c(9, 9, 9, 9);
    const vliYUVPixel y(9, 9, 9);
    // Row 2 starts at index 8, so columns 0 to 3 would be indices 8 to 11; 10 and 11 do not exist
    // and must be dropped.
    rgb.drawHLine(0, 3, 2, c);
    // Column 3 gives the indices 3, 7, 11 and so on. The rows 0 and 1 are complete, but index 11
    // already lies past the count of 10.
    rgb.drawVLine(0, 5, 3, c);
    rgb.drawLine(0, 10, 2, 2, c);
    yuv.drawHLine(0, 3, 2, y);
    yuv.drawVLine(0, 5, 3, y);
    yuv.drawLine(0, 10, 2, 2, y);
    for (int i = 0; i < count; ++i) {
        const bool drawn = i == 3 || i == 7 || i == 8 || i == 9;
        EXPECT_EQ(rgbStore[i].xbgr[0], drawn ? 9 : 0) << i;
        EXPECT_EQ(yuv.getY(i), drawn ? 9 : 0) << i;
    }
}

TEST(Drawing, EmptyRecordsDrawNothing) {
    // Records without pixels, and zero-sized records over a guard store that
    // must come out untouched.
    std::vector<unsigned char> guard(64, 0xAB);
    vliRGBImageRef noStore;
    vliYUVImageRef noYuvStore;
    vliRGBImageRef rgb(0, 0, guard.data());
    vliYUVImageRef yuv(0, 0, guard.data());
    for (vliRGBImageRef* r : {&noStore, &rgb}) {
        r->drawBlob(0, 0, 1, 1, 0, vliRGBPixel(1, 1, 1), 4);
        r->drawLine(0, 5, 0, 5, vliRGBPixel(1, 1, 1));
        r->drawCross(0, 0, vliRGBPixel(1, 1, 1), 5);
    }
    for (vliYUVImageRef* y : {&noYuvStore, &yuv}) {
        y->drawBlob(0, 0, 1, 1, 0, vliYUVPixel(1, 1, 1), 4);
        y->drawHLine(0, 5, 0, vliYUVPixel(1, 1, 1));
        y->drawVLine(0, 5, 0, vliYUVPixel(1, 1, 1));
    }
    EXPECT_EQ(guard, std::vector<unsigned char>(64, 0xAB));
    EXPECT_EQ(noStore.data, nullptr);
    EXPECT_EQ(noYuvStore.data, nullptr);
}

TEST(Drawing, AllocatesNothing) {
    std::vector<vliRGBPixel> rgbStore(W * H);
    vliRGBImageRef rgb(W, H, reinterpret_cast<unsigned char*>(rgbStore.data()));
    std::vector<unsigned char> yuvStore(2 * W * H);
    vliYUVImageRef yuv(W, H, yuvStore.data());
    // Counting starts here, after the two stores have been allocated, so that their memory is not
    // charged to the drawing calls.
    tl::AllocCount::Scope scope;
    // The determinant is 0.2 * 0.3 - 0.1 * 0.1 = 0.05, so the blob is really drawn and the error
    // message path is not taken.
    rgb.drawBlob(10, 10, 0.2, 0.3, 0.1, vliRGBPixel(1, 1, 1), 4);
    rgb.drawCross(5, 5, vliRGBPixel(1, 1, 1), 5);
    rgb.drawLine(0, 20, 0, 15, vliRGBPixel(1, 1, 1));
    yuv.drawBlob(10, 10, 0.2, 0.3, 0.1, vliYUVPixel(1, 1, 1), 2);
    yuv.drawLine(0, 20, 0, 15, vliYUVPixel(1, 1, 1));
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
