// qmMatrixRef / qmMatrix: element-wise operations, products against Eigen,
// rows and columns, sizing, preconditions and the stream formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// Runs the matrix classes through small fixed matrices whose answers are known exactly and random
// ones compared with Eigen. Element-wise operations are table-driven: a case pairs a matrix call
// with a scalar formula, and two parameterised tests apply it with a separate and with a shared
// result. Products, division and larger determinants go through toDense and are judged by relative
// or absolute error. The rest pins down storage rules: which calls copy, which return a view, and
// which keep the allocated block. A last table makes calls that break a precondition and checks
// the text printed as the process dies.
const real A[6] = {1.5, -2, 0.25, 3, -0.75, 8};
const real B[6] = {-0.5, 4, 2, -1, 0.125, -3};
// These operands are short binary fractions, so their sums and products are exact and the
// element-wise tests can compare with EXPECT_EQ instead of a tolerance. Replacing them with values
// such as 0.1 could make those comparisons depend on rounding.
const real S = -2.5;

// One row of the element-wise table. run makes the matrix call and hands back what it returned;
// expect gives the value for a single element, where r0 is what the result held before the call.
// Operations that overwrite ignore r0, while the Eq forms build on it.
struct MatrixElementCase {
    const char* name;
    std::function<qmMatrixRef&(qmMatrixRef& r, const qmMatrixRef& a, const qmMatrixRef& b)> run;
    std::function<real(real a, real b, real r0)> expect;

    // GoogleTest finds PrintTo by argument lookup and then shows the case name in its output
    // instead of a raw byte dump of the struct.
    friend void PrintTo(const MatrixElementCase& c, std::ostream* os) { *os << c.name; }
};

// The explicit reference return type matters: a lambda without it would return the matrix object
// by value, and the test that compares addresses would lose the identity of r. The void casts
// silence warnings for operations that use only one operand or none.
#define MATRIX_OP(body)                                                              \
    [](qmMatrixRef& r, const qmMatrixRef& a, const qmMatrixRef& b) -> qmMatrixRef& { \
        (void)a;                                                                     \
        (void)b;                                                                     \
        return body;                                                                 \
    }

// A row added here is run by both parameterised tests below, so its formula must also hold when r
// and a are the same matrix.
const MatrixElementCase matrixElementCases[] = {
    {"setAdd", MATRIX_OP(r.setAdd(a, b)), [](real a, real b, real) { return a + b; }},
    {"setSubtract", MATRIX_OP(r.setSubtract(a, b)), [](real a, real b, real) { return a - b; }},
    {"setNegate", MATRIX_OP(r.setNegate(a)), [](real a, real, real) { return -a; }},
    {"setShift", MATRIX_OP(r.setShift(S, a)), [](real a, real, real) { return S + a; }},
    {"setScale", MATRIX_OP(r.setScale(S, a)), [](real a, real, real) { return S * a; }},
    {"setScaleAddEq", MATRIX_OP(r.setScaleAddEq(S, b)),
     [](real, real b, real r0) { return r0 + S * b; }},
    {"setAddEq", MATRIX_OP(r.setAddEq(b)), [](real, real b, real r0) { return r0 + b; }},
    {"setSubtractEq", MATRIX_OP(r.setSubtractEq(b)), [](real, real b, real r0) { return r0 - b; }},
    {"setNegateEq", MATRIX_OP(r.setNegateEq()), [](real, real, real r0) { return -r0; }},
    {"setScaleEq", MATRIX_OP(r.setScaleEq(S)), [](real, real, real r0) { return r0 * S; }},
    {"setConst", MATRIX_OP(r.setConst(S)), [](real, real, real) { return S; }},
};

class MatrixElementWise : public testing::TestWithParam<MatrixElementCase> {};

// The result starts with values of its own, so an Eq operation that ignored the old contents would
// be caught. For setScaleAddEq, element 0 starts at 3 and must become 3 + -2.5 * -0.5 = 4.25.
// Comparing addresses proves that the call returns the object it was made on, which chaining
// relies on.
TEST_P(MatrixElementWise, ComputesEveryElementAndReturnsThis) {
    const MatrixElementCase& c = GetParam();
    qmMatrix a(2, 3, A), b(2, 3, B);
    const real start[6] = {3, -1, 0.5, 0, 2, -4};
    qmMatrix r(2, 3, start);
    EXPECT_EQ(&c.run(r, a, b), &r);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(r.array[i], c.expect(A[i], B[i], start[i])) << c.name << " element " << i;
}

// Here a is both result and first operand, so the old result value is A[i] as well. The expected
// values come from the constant arrays because a has already been overwritten when they are
// computed. For setSubtractEq, element 1 is -2 - 4 = -6.
TEST_P(MatrixElementWise, ResultMayBeTheFirstOperand) {
    const MatrixElementCase& c = GetParam();
    qmMatrix a(2, 3, A), b(2, 3, B);
    c.run(a, a, b);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a.array[i], c.expect(A[i], B[i], A[i])) << c.name << " element " << i;
}

// The last argument supplies the test name suffix; GoogleTest requires these suffixes to be unique
// within the suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllOperations, MatrixElementWise, testing::ValuesIn(matrixElementCases),
                         caseName<MatrixElementCase>);

// Five sizes in three nested loops give 125 shape combinations, from 1x1 up to 6x6, including row
// and column vectors. The engine has a fixed seed, so a failing combination can be reproduced.
TEST(qmMatrixRef, ProductsAgainstOracle) {
    std::mt19937 rng(11);
    const int sizes[] = {1, 2, 3, 4, 6};
    for (int h : sizes)
        for (int n : sizes)
            for (int w : sizes) {
                // The transposed operands are stored with their dimensions swapped: bt is w by n
                // and at is n by h, so a * bt^T and at^T * b are both h by w and can share ab as
                // their result.
                qmMatrix a(h, n), b(n, w), bt(w, n), at(n, h), ab(h, w);
                fillRandom(rng, a);
                fillRandom(rng, b);
                fillRandom(rng, bt);
                fillRandom(rng, at);
                ab.setMultiply(a, b);
                EXPECT_LT(relativeError(toDense(ab), toDense(a) * toDense(b)), 10 * tolerance());
                // ab still holds the previous product here, so this also shows that the product
                // replaces old contents rather than adding to them.
                ab.setMultiplyT(a, bt);
                EXPECT_LT(relativeError(toDense(ab), toDense(a) * toDense(bt).transpose()),
                          10 * tolerance());
                ab.setTMultiply(at, b);
                EXPECT_LT(relativeError(toDense(ab), toDense(at).transpose() * toDense(b)),
                          10 * tolerance());
            }
}

TEST(qmMatrixRef, OuterProductsAndRowScaling) {
    std::mt19937 rng(12);
    qmVector v1(3), v2(4);
    qmMatrix m(3, 4), r(3, 4);
    fillRandom(rng, v1);
    fillRandom(rng, v2);
    fillRandom(rng, m);
    // Element (i, j) becomes v1[i] * v2[j], so the length of v1 gives the height 3 and that of v2
    // the width 4.
    r.setOuterProduct(v1, v2);
    Dense outer = toDense(v1) * toDense(v2).transpose();
    EXPECT_LT(relativeError(toDense(r), outer), tolerance());
    // The next operation adds to what r holds, so r must first be loaded with m; otherwise the
    // outer product from above would be part of the sum.
    r.copy(m);
    r.setAddScaledOuterProductEq(v1, v2, real(0.5));
    EXPECT_LT(relativeError(toDense(r), toDense(m) + 0.5 * outer), tolerance());
    // Row i of m is multiplied by v1[i], which equals a diagonal matrix applied from the left. The
    // old contents of r do not enter the result.
    r.setVectorScale(v1, m);
    EXPECT_LT(relativeError(toDense(r), toDense(v1).asDiagonal() * toDense(m)), tolerance());
}

TEST(qmMatrixRef, DivideMultipliesByTheInverse) {
    std::mt19937 rng(13);
    qmMatrix a(2, 3), b(3, 3), r(2, 3);
    fillRandom(rng, a);
    fillRandom(rng, b);
    b.setShift(0, b);
    for (int i = 0; i < 3; i++) b(i, i) += 2;  // well conditioned
    // The divisor stands on the right: r = a * b^-1. That is why b is 3x3 while a and r are 2x3.
    // The wider tolerance leaves room for rounding in both the inversion and the product.
    r.setDivide(a, b);
    EXPECT_LT(relativeError(toDense(r), toDense(a) * toDense(b).inverse()), 50 * tolerance());
}

TEST(qmMatrixRef, DivideBySingularLeavesThisUnchanged) {
    // A zero first column: the pivot search sees it.
    const real singular[4] = {0, 1, 0, 2};
    qmMatrix a(2, 2, A), b(2, 2, singular), r(2, 2, B);
    // Capturing has to start before the call and end with GetCapturedStderr, since GoogleTest
    // allows only one stderr capture at a time. The expected message names setInvert because the
    // division reports a failure of its inversion step.
    testing::internal::CaptureStderr();
    r.setDivide(a, b);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmMatrixRef::setInvert: singular inversion (aborted)\n");
    // r was filled from B, so finding B again shows that neither a partial product nor a copy of a
    // was written.
    for (int i = 0; i < 4; i++) EXPECT_EQ(r.array[i], B[i]);
}

// The shapes are swapped, so the element at t(2, 1) must be a(1, 2), which is 8. A mix-up of width
// and height in the stride would show here but could stay hidden with a square matrix.
TEST(qmMatrixRef, TransposeOfTwoByThree) {
    qmMatrix a(2, 3, A), t(3, 2);
    t.setTranspose(a);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++) EXPECT_EQ(t(r, c), a(c, r));
}

TEST(qmMatrixRef, DiagonalOfANonSquareMatrix) {
    qmMatrix m(2, 3);
    m.setDiagonal(real(2.0));
    const real expected[6] = {2, 0, 0, 0, 2, 0};
    EXPECT_EQ(m == qmMatrix(2, 3, expected), 1);
    // After the reshape the 2 at index 4 sits at row 2, column 0, off the new diagonal. The second
    // check therefore passes only if setDiagonal clears the other elements; the new diagonal is at
    // indices 0 and 3.
    m.set(3, 2);
    m.setDiagonal(real(2.0));
    const real tall[6] = {2, 0, 0, 2, 0, 0};
    EXPECT_EQ(m == qmMatrix(3, 2, tall), 1);
}

TEST(qmMatrixRef, DiagonalFromAndToVectors) {
    const real d[3] = {1, -2, 3};
    qmVector v(3, d), out(3);
    qmMatrix m(3, 3);
    // Filling with 9 first makes an off-diagonal element that setDiagonal failed to clear visible.
    m.setConst(9);
    m.setDiagonal(v);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(m(r, c), r == c ? d[r] : 0);
    // The change goes straight into the matrix, so reading 7 back proves that getDiagonal takes
    // its values from the matrix and not from the vector used earlier.
    m(1, 1) = 7;
    m.getDiagonal(out);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 3);
}

// The comparison yields 1 or 0 and works on shape and numeric value, not on bytes: 0.0 equals
// -0.0, and a matrix containing NaN differs even from one with NaN in the same place.
TEST(qmMatrixRef, EqualityComparesShapeAndEveryElement) {
    qmMatrix a(2, 3, A), b(3, 2, A), c(2, 3, A);
    EXPECT_EQ(a == b, 0);  // same elements, other width
    EXPECT_EQ(a == c, 1);
    c(0, 0) = -c(0, 0);
    EXPECT_EQ(a == c, 0);
    // Restores the element negated above, so that the signed zeros are the only difference left.
    c.copy(a);
    a(1, 1) = 0.0;
    c(1, 1) = -0.0;
    EXPECT_EQ(a == c, 1);
    a(1, 1) = c(1, 1) = std::numeric_limits<real>::quiet_NaN();
    EXPECT_EQ(a == c, 0);
}

// getRow re-aims one shared view object at each call. After getRow(1), the reference obtained for
// row 0 also shows row 1, so code that needs two rows at once must copy one or build its own view.
// Writes go through to the matrix: second[2] is element 3 + 2 = 5, which is m(1, 2).
TEST(qmMatrixRef, GetRowIsOneStaticViewIntoTheMatrix) {
    qmMatrix m(2, 3, A);
    qmVectorRef& first = m.getRow(0);
    EXPECT_EQ(first.array, m.array);
    qmVectorRef& second = m.getRow(1);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.array, m.array + 3);
    EXPECT_EQ(first.getLength(), 3);
    second[2] = 99;
    EXPECT_EQ(m(1, 2), 99);
}

// A column is not contiguous in row-major storage, so getColumn gathers it into a shared vector.
// Writing 55 there leaves the matrix alone, in contrast to getRow.
TEST(qmMatrixRef, GetColumnIsAStaticCopy) {
    qmMatrix m(2, 3, A);
    qmVectorRef& col = m.getColumn(1);
    EXPECT_EQ(col.getLength(), 2);
    EXPECT_EQ(col[0], A[1]);
    EXPECT_EQ(col[1], A[4]);
    col[0] = 55;
    EXPECT_EQ(m(0, 1), A[1]);
    qmMatrix tall(3, 2, B);
    // The same vector object is reused for another matrix and resized from 2 to 3 elements, so col
    // now shows this column too. Values needed later must be copied before the next call.
    qmVectorRef& again = tall.getColumn(0);
    EXPECT_EQ(&again, &col);
    EXPECT_EQ(again.getLength(), 3);
    EXPECT_EQ(again[2], B[4]);
}

TEST(qmMatrixRef, SetRowAndColumn) {
    qmMatrix m(2, 3);
    m.setConst(0);
    const real row[3] = {1, 2, 3}, col[2] = {-1, -2};
    m.setRow(1, qmVector(3, row));
    // The column is written last and wins where the two cross: element (1, 0) goes from 1 to -2,
    // and the rest of row 1 stays 2, 3.
    m.setColumn(0, qmVector(2, col));
    const real expected[6] = {-1, 0, 0, -2, 2, 3};
    EXPECT_EQ(m == qmMatrix(2, 3, expected), 1);
}

TEST(qmMatrix, ReshapeToTheSameCountKeepsTheBlock) {
    qmMatrix m(2, 3, A);
    real* block = m.allocArray;
    // 2x3 and 3x2 both hold 6 elements, so only the shape changes and the values stay in row-major
    // order. Element (2, 1) is now at index 2 * 2 + 1 = 5.
    m.set(3, 2);
    EXPECT_EQ(m.allocArray, block);
    EXPECT_EQ(m.getWidth(), 2);
    EXPECT_EQ(m.getHeight(), 3);
    EXPECT_EQ(m(2, 1), A[5]);
    // The count grows from 6 to 9. Afterwards the view pointer must agree with the owned block
    // again; the old block pointer is not used past this point.
    m.set(3, 3);
    EXPECT_EQ(m.getElementCount(), 9);
    EXPECT_EQ(m.array, m.allocArray);
}

TEST(qmMatrix, DeepCopyTakesTheShape) {
    qmMatrix a(2, 3, A);
    qmMatrix b(a);
    EXPECT_NE(b.array, a.array);
    EXPECT_EQ(b == a, 1);
    qmMatrix c(3, 2);
    real* block = c.allocArray;
    c.set(a);  // same count, other width: keeps the block, takes the shape
    EXPECT_EQ(c.allocArray, block);
    EXPECT_EQ(c == a, 1);
    qmMatrix d(4, 4);
    // The cast selects the overload that takes a plain reference type instead of an owning matrix.
    // Both have to adopt the source shape, here going from 4x4 to 2x3.
    d.set(static_cast<const qmMatrixRef&>(a));
    EXPECT_EQ(d == a, 1);
}

// Plain assignment does not copy elements, unlike set: b then looks at the storage of a while
// still holding its own block in allocArray. Such a b must not be used after a is gone.
TEST(qmMatrix, AssignmentRebindsWithoutTakingOwnership) {
    qmMatrix a(2, 3, A);
    {
        qmMatrix b(1, 1);
        real* own = b.allocArray;
        b = a;
        EXPECT_EQ(b.array, a.array);
        EXPECT_EQ(b.allocArray, own);
    }
    // Read after b has been destroyed: the destructor may release only the block b allocated
    // itself, so the storage of a must still be intact.
    EXPECT_EQ(a(1, 2), A[5]);
}

// A reference type starts out empty, with a count of 0, and gets its shape and its caller-owned
// storage from set. Arguments are height first, then width.
TEST(qmMatrixRef, BindingSetsShape) {
    real data[6];
    qmMatrixRef m;
    EXPECT_EQ(m.getElementCount(), 0);
    m.set(3, 2, data);
    EXPECT_EQ(m.getHeight(), 3);
    EXPECT_EQ(m.getWidth(), 2);
    EXPECT_EQ(m.array, data);
    m.setData(A);
    real out[6];
    m.getData(out);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i], A[i]);
}

// A space precedes each number, and the stream operator ends each row with a newline. With print
// the caller picks the row ending: a null pointer joins the rows, and " |" is written after each
// row, including the last.
TEST(qmMatrixRef, TextFormat) {
    qmMatrix id(2, 2);
    id.setDiagonal(1);
    std::ostringstream os;
    os << id;
    EXPECT_EQ(os.str(), " 1 0\n 0 1\n");
    std::ostringstream joined, separated;
    qmMatrix(2, 3, A).print(joined, nullptr);
    EXPECT_EQ(joined.str(), " 1.5 -2 0.25 3 -0.75 8");
    qmMatrix(2, 3, A).print(separated, " |");
    EXPECT_EQ(separated.str(), " 1.5 -2 0.25 | 3 -0.75 8 |");
}

// Line breaks and repeated spaces count alike as separators. The shape comes from the matrix,
// which must be sized beforehand, and not from the layout of the text.
TEST(qmMatrixRef, ScanIsRowMajor) {
    qmMatrix m(2, 2);
    std::istringstream is("1 2\n3    4");
    is >> m;
    EXPECT_EQ(m(0, 0), 1);
    EXPECT_EQ(m(0, 1), 2);
    EXPECT_EQ(m(1, 0), 3);
    EXPECT_EQ(m(1, 1), 4);
}

TEST(qmMatrixRef, TextAndBinaryRoundTrips) {
    // The targets are given their shape up front because the binary form is only the 6 raw
    // elements, as the size check shows, and scanning text does not set a shape.
    qmMatrix m(2, 3, A), text(2, 3), binary(2, 3);
    std::stringstream ts;
    // The text round trip can be exact because these values need few digits and fit into the
    // default stream precision; random values would not generally survive it.
    ts << m;
    ts >> text;
    EXPECT_EQ(text == m, 1);
    std::stringstream bs;
    m.write(bs);
    EXPECT_EQ(bs.str().size(), 6 * sizeof(real));
    binary.read(bs);
    EXPECT_EQ(binary == m, 1);
}

TEST(qmMatrixRef, Determinants) {
    const real two[4] = {3, 1, 2, 5};
    // 3 * 5 - 1 * 2 = 13. The general getDeterminant must agree with the versions for a fixed
    // size.
    EXPECT_EQ(qmMatrix(2, 2, two).getDeterminant2(), 13);
    EXPECT_EQ(qmMatrix(2, 2, two).getDeterminant(), 13);
    const real three[9] = {2, -1, 0, 1, 3, 2, 0, 4, 1};
    // 2(3 - 8) + -1(0 - 1) + 0 = -9
    EXPECT_EQ(qmMatrix(3, 3, three).getDeterminant3(), -9);
    EXPECT_EQ(qmMatrix(3, 3, three).getDeterminant(), -9);
    const real one[1] = {-4};
    EXPECT_EQ(qmMatrix(1, 1, one).getDeterminant(), -4);
    qmMatrix d(4, 4);
    const real diag[4] = {1, 2, 3, 4};
    // setDiagonal also zeroes the other elements of the new matrix, so the determinant is simply 1
    // * 2 * 3 * 4 = 24.
    d.setDiagonal(qmVector(4, diag));
    EXPECT_NEAR(d.getDeterminant(), 24, 24 * tolerance());
}

TEST(qmMatrixRef, DeterminantOfLargeSymmetricAgainstOracle) {
    std::mt19937 rng(14);
    for (int n = 4; n <= 7; n++) {
        qmMatrix m(n, n);
        fillSymmetric(rng, m);
        const double expected = toDense(m).determinant();
        EXPECT_NEAR(m.getDeterminant(), expected, 100 * tolerance()) << n;
    }
}

// Scratch memory shared by the precondition cases. Matrices start at index 0 and vectors at index
// 40, so the small shapes used below, at most 9 and 3 elements, do not overlap. The views own
// nothing.
real storage[64];
qmMatrixRef mat(int h, int w) { return qmMatrixRef(h, w, storage); }
// A view with no elements, used to trip the checks that require elementCount > 0.
qmMatrixRef emptyMatrix() { return qmMatrixRef(); }
qmVectorRef vec(int n) { return qmVectorRef(n, storage + 40); }

// Each row names the case, the offending call, the source name expected in the message and the
// text of the failed condition. That text must follow the condition in the library, so changing a
// check there means changing its row here. The source is where the check fires: for setRow with a
// wrong length it is qmVectorRef.
const PreconditionCase matrixPreconditions[] = {
    {"bind",
     [] {
         qmMatrixRef m;
         // Only the width is invalid; height and pointer are fine, so the abort can be put down to
         // that one part of the condition.
         m.set(2, 0, storage);
     },
     "qmMatrixRef", "h > 0 && w > 0 && a"},
    {"bindNull",
     [] {
         qmMatrixRef m;
         m.set(2, 2, nullptr);
     },
     "qmMatrixRef", "h > 0 && w > 0 && a"},
    {"copy", [] { mat(2, 3).copy(mat(3, 2)); }, "qmMatrixRef",
     "elementCount && elementCount == mr.elementCount && width == mr.width"},
    {"setDataNull", [] { mat(2, 2).setData(nullptr); }, "qmMatrixRef", "p != (real *) 0"},
    {"setDataEmpty", [] { emptyMatrix().setData(storage); }, "qmMatrixRef", "elementCount > 0"},
    {"getDataNull", [] { mat(2, 2).getData(nullptr); }, "qmMatrixRef", "p != (real *) 0"},
    {"setAdd", [] { mat(2, 3).setAdd(mat(2, 3), mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width && elementCount == "
     "b.elementCount && width == b.width"},
    {"setSubtract", [] { mat(2, 3).setSubtract(mat(3, 2), mat(2, 3)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width && elementCount == "
     "b.elementCount && width == b.width"},
    {"setMultiply", [] { mat(2, 2).setMultiply(mat(2, 3), mat(2, 2)); }, "qmMatrixRef",
     "elementCount > 0 && width == b.width && a.width * b.width == b.elementCount && elementCount "
     "* a.width == a.elementCount * width"},
    {"setMultiplyT", [] { mat(2, 2).setMultiplyT(mat(2, 3), mat(2, 2)); }, "qmMatrixRef",
     "elementCount > 0 && width > 0 && a.width > 0 && b.width > 0 && getHeight() == a.getHeight() "
     "&& width == b.getHeight() && a.width == b.width"},
    {"setTMultiply", [] { mat(2, 2).setTMultiply(mat(3, 2), mat(2, 2)); }, "qmMatrixRef",
     "elementCount > 0 && width > 0 && a.width > 0 && b.width > 0 && getHeight() == a.width && "
     "width == b.width && a.getHeight() == b.getHeight()"},
    {"setDivideShape", [] { mat(2, 2).setDivide(mat(2, 2), mat(2, 3)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == from.elementCount && width == from.width && width*width "
     "== elementCount"},
    {"setDivideEmpty", [] { mat(2, 2).setDivide(mat(2, 2), emptyMatrix()); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == from.elementCount && width == from.width && width*width "
     "== elementCount"},
    {"setNegate", [] { mat(2, 3).setNegate(mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setTransposeSquare", [] { mat(3, 3).setTranspose(mat(2, 3)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width * a.width == elementCount"},
    {"setShift", [] { mat(2, 3).setShift(1, mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setScale", [] { mat(2, 3).setScale(1, mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setScaleAddEq", [] { mat(2, 3).setScaleAddEq(1, mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setAddEq", [] { mat(2, 3).setAddEq(mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setSubtractEq", [] { mat(2, 3).setSubtractEq(mat(3, 2)); }, "qmMatrixRef",
     "elementCount > 0 && elementCount == a.elementCount && width == a.width"},
    {"setNegateEq", [] { emptyMatrix().setNegateEq(); }, "qmMatrixRef", "elementCount > 0"},
    {"setScaleEq", [] { emptyMatrix().setScaleEq(2); }, "qmMatrixRef", "elementCount > 0"},
    {"setConst", [] { emptyMatrix().setConst(2); }, "qmMatrixRef", "elementCount > 0"},
    {"setDiagonalScalar", [] { emptyMatrix().setDiagonal(real(2)); }, "qmMatrixRef",
     "elementCount > 0"},
    {"setDiagonalVector", [] { mat(3, 3).setDiagonal(vec(2)); }, "qmMatrixRef",
     "elementCount > 0 && width == vr.elementCount"},
    {"getDiagonal", [] { mat(3, 3).getDiagonal(vec(2)); }, "qmMatrixRef",
     "elementCount > 0 && width == vr.elementCount"},
    {"setOuterProduct", [] { mat(2, 3).setOuterProduct(vec(3), vec(2)); }, "qmMatrixRef",
     "elementCount > 0 && width == v2.getLength() && width * v1.getLength() == elementCount"},
    {"setAddScaledOuterProductEq", [] { mat(2, 3).setAddScaledOuterProductEq(vec(3), vec(3), 1); },
     "qmMatrixRef",
     "elementCount > 0 && width == v2.getLength() && width * v1.getLength() == elementCount"},
    {"setVectorScale", [] { mat(2, 3).setVectorScale(vec(3), mat(2, 3)); }, "qmMatrixRef",
     "elementCount > 0 && getHeight() == v.getLength() && elementCount == m.elementCount && width "
     "== m.width"},
    {"setRow", [] { mat(2, 3).setRow(0, vec(2)); }, "qmVectorRef",
     "elementCount && elementCount == vr.elementCount"},
    {"print",
     [] {
         std::ostringstream os;
         emptyMatrix().print(os, "\n");
     },
     "qmMatrixRef", "elementCount > 0"},
    {"scan",
     [] {
         // The stream does hold a number, so the failure comes from the empty matrix and not from
         // missing input.
         std::istringstream is("1");
         qmMatrixRef m;
         m.scan(is);
     },
     "qmMatrixRef", "elementCount > 0"},
    {"matrixSize", [] { qmMatrix m(0, 3); }, "qmMatrix", "h > 0 && w > 0"},
    {"matrixSetSize",
     [] {
         qmMatrix m;
         // A negative size has to be rejected before it is used to compute an element count.
         m.set(3, -1);
     },
     "qmMatrix", "h > 0 && w > 0"},
    {"matrixData", [] { qmMatrix m(2, 2, static_cast<const real*>(nullptr)); }, "qmMatrix",
     "h > 0 && w > 0 && data"},
    {"matrixCopyEmpty", [] { qmMatrix m(emptyMatrix()); }, "qmMatrix", "qm.elementCount > 0"},
};

class MatrixPreconditionDeathTest : public testing::TestWithParam<PreconditionCase> {};

// EXPECT_DEATH runs the call in a child process, so the abort and its writes do not reach the
// other cases. The ending DeathTest in the suite name makes GoogleTest run it ahead of ordinary
// suites.
TEST_P(MatrixPreconditionDeathTest, AbortsWithItsText) {
    const PreconditionCase& c = GetParam();
    EXPECT_DEATH(c.call(), preconditionText(c.file, c.expression)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(All, MatrixPreconditionDeathTest, testing::ValuesIn(matrixPreconditions),
                         caseName<PreconditionCase>);

}  // namespace
