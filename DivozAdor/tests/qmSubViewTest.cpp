// Sub-vector and sub-matrix views: aliasing their parent, strides, block
// arithmetic against whole-matrix results, owners, streams.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// Supplies parents whose element (r, c) holds r * w + c, so a test can tell from a value where it
// came from. The tests lay strided views over such parents, operate through them, and check both
// the selected elements and their neighbours. Block arithmetic is compared with the same operation
// on compact copies. The owning variants are checked for keeping their view inside their own
// storage and for copying independently.
qmMatrix counting(int h, int w) {
    qmMatrix m(h, w);
    for (int i = 0; i < h * w; i++) m.array[i] = real(i);
    return m;
}

TEST(qmSubMatrixRef, BlockWritesExactlyItsParentElements) {
    qmMatrix parent = counting(4, 4);
    // The arguments are height, width, first row and first column. rowSkip is the number of parent
    // elements to jump between rows, here 4 - 2 = 2.
    qmSubMatrixRef block(parent, 2, 2, 2, 2);
    EXPECT_EQ(block.rowSkip, 2);
    EXPECT_EQ(block.getHeight(), 2);
    block.setConst(1);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(parent(r, c), r >= 2 && c >= 2 ? 1 : real(r * 4 + c)) << r << "," << c;
}

TEST(qmSubMatrixRef, DiagonalOfABlock) {
    qmMatrix parent = counting(4, 4);
    qmSubMatrixRef(parent, 2, 2, 2, 2).setDiagonal(5);
    EXPECT_EQ(parent(2, 2), 5);
    EXPECT_EQ(parent(3, 3), 5);
    EXPECT_EQ(parent(2, 3), 0);
    EXPECT_EQ(parent(3, 2), 0);
    EXPECT_EQ(parent(1, 1), 5);  // outside the block: unchanged (was 5 already)
    EXPECT_EQ(parent(1, 2), 6);
}

// A height and width of 0 do not make an empty view but select the full 3x5 parent, leaving
// nothing to skip between rows.
TEST(qmSubMatrixRef, ZeroSizeMeansTheWholeMatrix) {
    qmMatrix parent = counting(3, 5);
    qmSubMatrixRef all(parent, 0, 0, 0, 0);
    EXPECT_EQ(all.rowSkip, 0);
    EXPECT_EQ(all.getWidth(), 5);
    EXPECT_EQ(all.getHeight(), 3);
    EXPECT_EQ(all.array, parent.array);
}

TEST(qmSubMatrixRef, DataRoundTripAndReadsTheParent) {
    qmMatrix parent = counting(4, 5);
    qmSubMatrixRef block(parent, 2, 3, 1, 2);
    EXPECT_EQ(block(0, 0), parent(1, 2));
    EXPECT_EQ(block(1, 2), parent(2, 4));
    const real in[6] = {-1, -2, -3, -4, -5, -6};
    real out[6];
    // The plain array is packed, without gaps: in[4] is block element (1, 1), which lands at
    // parent (1 + 1, 2 + 1) and makes it -5.
    block.setData(in);
    block.getData(out);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], in[i]);
    EXPECT_EQ(parent(2, 3), -5);
    EXPECT_EQ(parent(3, 3), 18);  // the row below the block is untouched
}

TEST(qmSubMatrixRef, BlockArithmeticMatchesWholeMatrices) {
    std::mt19937 rng(41);
    qmMatrix big(6, 6);
    fillRandom(rng, big);
    qmSubMatrixRef a(big, 2, 3, 0, 0), b(big, 3, 2, 2, 3), bt(big, 2, 3, 4, 3);
    qmMatrix wa(2, 3), wb(3, 2), wbt(2, 3), expected(2, 2), expectedT(2, 2);
    // Gathers each block into a compact matrix, so the same product can be computed without
    // strides.
    a.getData(wa.array);
    b.getData(wb.array);
    bt.getData(wbt.array);
    expected.setMultiply(wa, wb);
    expectedT.setMultiplyT(wa, wbt);

    qmMatrix out(4, 4);
    qmSubMatrixRef result(out, 2, 2, 1, 1);
    result.setMultiply(a, b);
    qmMatrix got(2, 2);
    result.getData(got.array);
    // The comparison is exact, so the block product must round just as the whole-matrix one does;
    // a different summation order could break it.
    EXPECT_EQ(got == expected, 1);
    result.setMultiplyT(a, bt);
    result.getData(got.array);
    EXPECT_EQ(got == expectedT, 1);

    qmSubMatrixRef x(big, 2, 2, 0, 0), y(big, 2, 2, 4, 4);
    result.setAdd(x, y);
    EXPECT_EQ(result(1, 0), big(1, 0) + big(5, 4));
    result.setSubtract(x, y);
    EXPECT_EQ(result(0, 1), big(0, 1) - big(4, 5));
    // Saved because the following calls change the element in place.
    const real before = result(1, 1);
    result.setAddEq(y);
    EXPECT_EQ(result(1, 1), before + big(5, 5));
    result.setScaleEq(2);
    EXPECT_EQ(result(1, 1), 2 * (before + big(5, 5)));
}

// Only the element counts have to match, not the shapes. The 2x3 source is read row by row and
// poured into 3x2 as 5 6 / 7 9 / 10 11, so 7 arrives at dst(1, 1) and 11 at dst(2, 2).
TEST(qmSubMatrixRef, CopyIsRowMajorAcrossShapes) {
    qmMatrix src = counting(4, 4), dst(3, 4);
    dst.setConst(-1);
    qmSubMatrixRef from(src, 2, 3, 1, 1);  // 5 6 7 / 9 10 11
    qmSubMatrixRef to(dst, 3, 2, 0, 1);
    to.copy(from);
    EXPECT_EQ(dst(0, 1), 5);
    EXPECT_EQ(dst(0, 2), 6);
    EXPECT_EQ(dst(1, 1), 7);
    EXPECT_EQ(dst(2, 2), 11);
    EXPECT_EQ(dst(0, 0), -1);
    EXPECT_EQ(dst(0, 3), -1);
}

TEST(qmSubMatrixRef, InvertABlockInPlace) {
    qmMatrix big = counting(4, 4);
    const real m[4] = {4, 7, 2, 6};
    qmSubMatrixRef block(big, 2, 2, 1, 2);
    block.setData(m);
    // Source and target are the same memory. The determinant is 4 * 6 - 7 * 2 = 10, so an inverse
    // exists, and the neighbours 5 and 15 must survive.
    block.setInvertEq();
    qmMatrix expected(2, 2);
    expected.setInvert(qmMatrix(2, 2, m));
    EXPECT_EQ(block(0, 0), expected(0, 0));
    EXPECT_EQ(block(1, 1), expected(1, 1));
    EXPECT_EQ(big(1, 1), 5);
    EXPECT_EQ(big(3, 3), 15);
}

// On a singular source the target ends up holding the source values, whereas setDivide leaves its
// result as it was. Callers cannot take the target's old contents as the fallback.
TEST(qmSubMatrixRef, InvertSingularCopiesTheSource) {
    qmMatrix big = counting(4, 4), out(2, 2);
    out.setConst(9);
    qmSubMatrixRef from(big, 2, 2, 0, 0);
    const real singular[4] = {0, 2, 0, 4};
    from.setData(singular);
    testing::internal::CaptureStderr();
    qmSubMatrixRef(out).setInvert(from);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmMatrixRef::setInvert: singular inversion (aborted)\n");
    EXPECT_EQ(out == qmMatrix(2, 2, singular), 1);
}

TEST(qmSubMatrixRef, PrintHasAHeaderLine) {
    const real values[2] = {1, 2};
    qmMatrix m(1, 2, values);
    qmSubMatrixRef block(m);
    std::ostringstream os, address;
    os << block;
    // The pointer is formatted by the same library because its text varies between runs and
    // platforms.
    address << static_cast<const void*>(m.array);
    EXPECT_EQ(os.str(), "e= 2, w= 2, a= " + address.str() + "\n 1 2\n");
}

TEST(qmSubMatrixRef, TextAndBinaryRoundTripThroughABlock) {
    qmMatrix big = counting(4, 4), other(4, 4);
    other.setConst(0);
    qmSubMatrixRef block(big, 2, 3, 1, 1), target(other, 2, 3, 2, 0);
    std::stringstream bs;
    block.write(bs);
    // Six elements and no more: the skipped parent elements are not written to the stream.
    EXPECT_EQ(bs.str().size(), 6 * sizeof(real));
    target.read(bs);
    EXPECT_EQ(other(2, 0), 5);
    EXPECT_EQ(other(3, 2), 11);
    EXPECT_EQ(other(3, 3), 0);

    std::stringstream ts("1 2 3 4 5 6");
    // The fourth number starts the second row of the target, which lies at parent row 3, column 0.
    target.scan(ts);
    EXPECT_EQ(other(3, 0), 4);
}

TEST(qmSubVectorRef, StridedViewsCompareByValue) {
    real contiguous[3] = {1, 2, 3};
    real strided[6] = {1, -9, 2, -9, 3, -9};
    // The third argument counts the elements skipped between two entries, so 1 means a step of 2
    // and b reads indices 0, 2 and 4.
    qmSubVectorRef a(contiguous, 3), b(strided, 3, 1);
    EXPECT_EQ(a == b, 1);
    strided[4] = 4;
    EXPECT_EQ(a == b, 0);
}

TEST(qmSubVectorRef, OperationsWalkEachOperandWithItsOwnSpacing) {
    real column[12];
    for (int i = 0; i < 12; i++) column[i] = real(i);
    real out[6] = {};
    qmSubVectorRef c0(column, 4, 2);      // 0 3 6 9
    qmSubVectorRef c1(column + 1, 4, 2);  // 1 4 7 10
    qmSubVectorRef r(out, 3, 1);          // out[0], out[2], out[4]
    // r has 3 elements and its operands 4; the result's length sets how far the loop goes. The gap
    // at out[1] must stay 0.
    r.setAdd(c0, c1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 7);
    EXPECT_EQ(out[4], 13);
    EXPECT_EQ(out[1], 0);
    r.setSubtract(c1, c0);
    EXPECT_EQ(out[4], 1);
    r.setScaleEq(-3);
    EXPECT_EQ(out[2], -3);
    r.setAbsolute();
    EXPECT_EQ(out[2], 3);
    r.setShiftEq(1);
    EXPECT_EQ(out[0], 4);
    r.setAddEq(c0);
    EXPECT_EQ(out[2], 4 + 3);
    r.setSubtractEq(c0);
    EXPECT_EQ(out[2], 4);
    r.setConst(2);
    // Again three elements are used, giving 2 * 9 = 18; the fourth entry of c0, 9, is left out.
    EXPECT_EQ(r.getInnerProduct(c0), 2 * (0 + 3 + 6));
    r.copy(c1);
    EXPECT_EQ(out[4], 7);
    const real p[3] = {9, 8, 7};
    r.setData(p);
    EXPECT_EQ(out[2], 8);
    // An empty left operand gives a sum of 0 and reads nothing from c0.
    EXPECT_EQ(qmSubVectorRef().getInnerProduct(c0), 0);
}

TEST(qmSubVectorRef, MatrixTimesStridedVector) {
    std::mt19937 rng(42);
    qmMatrix m(3, 4), x(4, 2);
    fillRandom(rng, m);
    fillRandom(rng, x);
    qmVector expected(3), column(4);
    for (int k = 0; k < 4; k++) column[k] = x(k, 1);
    expected.setMultiply(m, column);
    real out[3];
    qmSubVectorRef result(out, 3);
    // Starting at element 1 and skipping one walks down column 1 of the 4x2 matrix without copying
    // it; the compact column above is the reference.
    result.setMultiply(qmSubMatrixRef(m), qmSubVectorRef(x.array + 1, 4, 1));
    EXPECT_EQ(result == qmSubVectorRef(expected), 1);
}

TEST(qmSubVectorRef, Streams) {
    real values[4] = {1, 0, 2.5, 0};
    qmSubVectorRef v(values, 2, 1);
    std::ostringstream os;
    os << v;
    EXPECT_EQ(os.str(), " 1 2.5");
    std::istringstream is("7 8");
    is >> v;
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[2], 8);
    EXPECT_EQ(values[1], 0);
}

TEST(qmSubVector, ViewsItsOwnStorage) {
    qmSubVector v(6);
    EXPECT_EQ(v.array, v.allocVector.array);
    EXPECT_EQ(v.elementCount, 6);
    for (int i = 0; i < 6; i++) v.allocVector[i] = real(i);
    // Re-aims the view at 3 elements from offset 2 of the same storage, so v[0] is 2 and v[2] is
    // 4.
    v.set(3, 2);
    EXPECT_EQ(v.elementCount, 3);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[2], 4);
    // The copy gets its own storage holding the viewed values, so writing to it leaves v alone.
    qmSubVector copy(v);
    EXPECT_NE(copy.array, v.array);
    EXPECT_EQ(copy[0], 2);
    copy[0] = -1;
    EXPECT_EQ(v[0], 2);
}

TEST(qmSubMatrix, ViewsItsOwnStorage) {
    qmSubMatrix m(4, 5);
    EXPECT_EQ(m.array, m.allocMatrix.array);
    EXPECT_EQ(m.rowSkip, 0);
    for (int i = 0; i < 20; i++) m.allocMatrix.array[i] = real(i);
    // A 2x3 window at row 1, column 2 of the 4x5 storage: the skip is 5 - 3 = 2, the first element
    // 1 * 5 + 2 = 7 and the last 2 * 5 + 4 = 14.
    m.set(2, 3, 1, 2);
    EXPECT_EQ(m.rowSkip, 2);
    EXPECT_EQ(m(0, 0), 7);
    EXPECT_EQ(m(1, 2), 14);
    qmSubMatrix copy(m);
    EXPECT_NE(copy.array, m.array);
    EXPECT_EQ(copy(1, 2), 14);
    copy.setConst(0);
    EXPECT_EQ(m(1, 2), 14);
}

TEST(qmSubMatrixRefDeathTest, Preconditions) {
    qmMatrix big = counting(4, 4);
    // Shapes chosen to fail: b has 6 elements against the 4 of a, and c is 2x1 and so not square.
    qmSubMatrixRef a(big, 2, 2, 0, 0), b(big, 2, 3, 0, 0), c(big, 2, 1, 0, 0);
    EXPECT_DEATH(a.copy(b), preconditionText("qmSubMatrixRef", "elementCount == sm.elementCount"));
    EXPECT_DEATH(a.setInvert(b), preconditionText("qmSubMatrixRef",
                                                  "getWidth() == from.getWidth() && getHeight() == "
                                                  "from.getHeight() && getWidth() == getHeight()"));
    // The in-place form reports the condition of setInvert with itself as source, so only the
    // square requirement can fail.
    EXPECT_DEATH(c.setInvertEq(),
                 preconditionText("qmSubMatrixRef",
                                  "getWidth() == from.getWidth() && getHeight() == "
                                  "from.getHeight() && getWidth() == getHeight()"));
}

}  // namespace
