// qmVectorRef / qmVector: element-wise operations, products, sizing,
// preconditions and the text and binary formats.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// These values, S and the start values below are short binary fractions, so their sums and
// products are exact in float as well as double and the tests can use EXPECT_EQ. The mixed signs
// exercise both sides of setAbsolute.
const real A[4] = {1.5, -2, 0.25, 3};
const real B[4] = {-0.5, 4, 2, -1};
const real S = 1.5;

// One element-wise operation: how to run it on (result, a, b) and what
// element i must become (r0 is the result's element before the call).
struct ElementCase {
    const char* name;
    // Returning a reference lets the test check which object came back. Each lambda spells out its
    // return type, since a deduced one would drop the reference and return a copy.
    std::function<qmVectorRef&(qmVectorRef& r, const qmVectorRef& a, const qmVectorRef& b)> run;
    // Must read only its arguments, because the aliasing test passes the same value for a and r0.
    std::function<real(real a, real b, real r0)> expect;

    friend void PrintTo(const ElementCase& c, std::ostream* os) { *os << c.name; }
};

// Operations that work on the result's old contents are predicted from r0; the others must ignore
// it. A new operation needs only an entry here to get both the plain and the aliasing test.
const ElementCase elementCases[] = {
    {"setAdd",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef& b) -> qmVectorRef& {
         return r.setAdd(a, b);
     },
     [](real a, real b, real) { return a + b; }},
    {"setSubtract",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef& b) -> qmVectorRef& {
         return r.setSubtract(a, b);
     },
     [](real a, real b, real) { return a - b; }},
    {"setNegate",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef&) -> qmVectorRef& {
         return r.setNegate(a);
     },
     [](real a, real, real) { return -a; }},
    {"setShift",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef&) -> qmVectorRef& {
         return r.setShift(S, a);
     },
     [](real a, real, real) { return S + a; }},
    {"setScale",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef&) -> qmVectorRef& {
         return r.setScale(S, a);
     },
     [](real a, real, real) { return S * a; }},
    {"setScaleAddEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef& b) -> qmVectorRef& {
         // Accumulates into the result: element 0 goes from -7 to -7 + 1.5 * -0.5 = -7.75 in the
         // plain test.
         return r.setScaleAddEq(S, b);
     },
     [](real, real b, real r0) { return r0 + S * b; }},
    {"setAddEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef& b) -> qmVectorRef& {
         return r.setAddEq(b);
     },
     [](real, real b, real r0) { return r0 + b; }},
    {"setSubtractEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef& b) -> qmVectorRef& {
         return r.setSubtractEq(b);
     },
     [](real, real b, real r0) { return r0 - b; }},
    {"setNegateEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef&) -> qmVectorRef& {
         return r.setNegateEq();
     },
     [](real, real, real r0) { return -r0; }},
    {"setShiftEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef&) -> qmVectorRef& {
         return r.setShiftEq(S);
     },
     [](real, real, real r0) { return r0 + S; }},
    {"setScaleEq",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef&) -> qmVectorRef& {
         return r.setScaleEq(S);
     },
     [](real, real, real r0) { return r0 * S; }},
    {"setConst",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef&) -> qmVectorRef& {
         return r.setConst(S);
     },
     [](real, real, real) { return S; }},
    {"setAbsolute",
     [](qmVectorRef& r, const qmVectorRef&, const qmVectorRef&) -> qmVectorRef& {
         // Takes no operand and works in place, so the prediction depends on r0 alone.
         return r.setAbsolute();
     },
     [](real, real, real r0) { return r0 < 0 ? -r0 : r0; }},
    {"setVectorScale",
     [](qmVectorRef& r, const qmVectorRef& a, const qmVectorRef& b) -> qmVectorRef& {
         // An element-by-element product and not an inner product: element 1 is -2 * 4 = -8.
         return r.setVectorScale(a, b);
     },
     [](real a, real b, real) { return a * b; }},
};

class VectorElementWise : public testing::TestWithParam<ElementCase> {};

TEST_P(VectorElementWise, ComputesEveryElementAndReturnsThis) {
    const ElementCase& c = GetParam();
    qmVector a(4, A), b(4, B);
    // Differs from the operands, so a result that was left unwritten or wrongly mixed with its old
    // contents shows up.
    const real start[4] = {-7, 0.5, 2, -0.125};
    qmVector r(4, start);
    qmVectorRef& returned = c.run(r, a, b);
    // Compares addresses, as a returned copy with equal elements would break chained calls.
    EXPECT_EQ(&returned, &r);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(r[i], c.expect(A[i], B[i], start[i])) << c.name << " element " << i;
}

// Element i of every operand is read before element i of the result is
// written, so the result may be the first operand.
TEST_P(VectorElementWise, ResultMayBeTheFirstOperand) {
    const ElementCase& c = GetParam();
    qmVector a(4, A), b(4, B);
    // Here the result's old contents are A, so A[i] is also passed as r0 below. For setAddEq,
    // element 0 becomes 1.5 - 0.5 = 1 instead of -7 - 0.5.
    c.run(a, a, b);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(a[i], c.expect(A[i], B[i], A[i])) << c.name << " element " << i;
}

INSTANTIATE_TEST_SUITE_P(AllOperations, VectorElementWise, testing::ValuesIn(elementCases),
                         caseName<ElementCase>);

TEST(qmVectorRef, SetAbsoluteLeavesNegativeZero) {
    // -0.0 < 0 is false, so a sign test does not negate it. Since -0.0 also equals 0.0, only
    // signbit can tell the two apart.
    real v[2] = {-0.0, -1};
    qmVectorRef(2, v).setAbsolute();
    EXPECT_TRUE(std::signbit(v[0]));
    EXPECT_EQ(v[1], 1);
}

TEST(qmVectorRef, CrossProduct) {
    const real x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, p[3] = {1, 2, 3}, q[3] = {-4, 5, 0.5};
    qmVector a(3, x), b(3, y), r(3);
    // x cross y must be +z, which fixes the right-handed orientation; swapped operands would give
    // -1.
    r.setCross(a, b);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 1);
    // Overwrites the three elements in place. The expected results are then -14, -12.5 and 13, all
    // exact.
    a.setData(p);
    b.setData(q);
    r.setCross(a, b);
    EXPECT_EQ(r[0], 2 * 0.5 - 3 * 5);
    EXPECT_EQ(r[1], 3 * -4 - 1 * 0.5);
    EXPECT_EQ(r[2], 1 * 5 - 2 * -4);
}

TEST(qmVectorRef, InnerProductSumsInOrder) {
    qmVector a(4, A), b(4, B);
    real expected = 0;
    // Accumulates in real from the first element on, as the method should: -0.75 - 8 + 0.5 - 3 =
    // -11.25.
    for (int i = 0; i < 4; i++) expected += A[i] * B[i];
    EXPECT_EQ(a.getInnerProduct(b), expected);
}

TEST(qmVectorRef, MatrixProductsAgainstOracle) {
    std::mt19937 rng(7);
    // Shapes from 1 x 1 to 5 x 5 include the non-square ones, where mixing up height and width or
    // forgetting the transpose cannot go unnoticed.
    for (int h = 1; h <= 5; h++)
        for (int w = 1; w <= 5; w++) {
            qmMatrix m(h, w);
            // m takes w elements to h, so v and rt have the width as length while u and r have the
            // height.
            qmVector v(w), u(h), r(h), rt(w);
            fillRandom(rng, m);
            fillRandom(rng, v);
            fillRandom(rng, u);
            r.setMultiply(m, v);
            rt.setTMultiply(m, u);
            DenseVector expected = toDense(m) * toDense(v);
            DenseVector expectedT = toDense(m).transpose() * toDense(u);
            EXPECT_LT((toDense(r) - expected).cwiseAbs().maxCoeff(), 10 * tolerance());
            EXPECT_LT((toDense(rt) - expectedT).cwiseAbs().maxCoeff(), 10 * tolerance());
        }
}

TEST(qmVectorRef, EqualityIsExactAndNeedsEqualLengths) {
    real p[3] = {1, 0.0, 2}, q[3] = {1, -0.0, 2};
    // shorter views the same q as b and matches the start of p, so only its length can make it
    // unequal to a.
    qmVectorRef a(3, p), b(3, q), shorter(2, q);
    EXPECT_EQ(a == b, 1);  // 0.0 == -0.0
    EXPECT_EQ(a == shorter, 0);
    // In [2, 4) neighbouring values are 2 * epsilon apart, so this is the next value above 2 and
    // the smallest difference that can exist there.
    q[2] = real(2) + std::numeric_limits<real>::epsilon() * 2;
    EXPECT_EQ(a == b, 0);
    // Restored so that the NaN set next is the only possible cause of inequality. A NaN differs
    // even from itself, so a vector holding one is not equal to itself.
    q[2] = 2;
    p[1] = q[1] = std::numeric_limits<real>::quiet_NaN();
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a == a, 0);
}

TEST(qmVectorRef, BindingSharesElements) {
    qmVector owner(3, A);
    qmVectorRef view;
    EXPECT_EQ(view.array, nullptr);
    EXPECT_EQ(view.getLength(), 0);
    // Assigning to a qmVectorRef takes over pointer and length and copies no elements, so the
    // write through view below appears in owner.
    view = owner;
    EXPECT_EQ(view.array, owner.array);
    view[1] = 42;
    EXPECT_EQ(owner[1], 42);
    qmVectorRef other;
    other.set(view);
    EXPECT_EQ(other.array, owner.array);
    // Starts at the second element of owner, which makes other[0] the 42 written through view.
    other.set(2, owner.array + 1);
    EXPECT_EQ(other.getLength(), 2);
    EXPECT_EQ(other[0], 42);
}

TEST(qmVectorRef, DataRoundTrip) {
    qmVector v(4);
    // Neither setData nor getData takes a length. They go by the vector's own, so the caller's
    // array must hold at least that many elements.
    v.setData(A);
    real out[4];
    v.getData(out);
    for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], A[i]);
    qmVector w(4);
    w.copy(v);
    EXPECT_EQ(w == v, 1);
}

TEST(qmVector, SizingReallocatesOnlyWhenTheLengthChanges) {
    qmVector v(3);
    // Remembered to show that an unchanged length keeps the block, and with it the pointers other
    // code holds into it.
    real* block = v.allocArray;
    v.set(3);
    EXPECT_EQ(v.allocArray, block);
    EXPECT_EQ(v.array, block);
    // Only the agreement of array and allocArray is checked afterwards. An allocator may hand out
    // the old address again, so comparing with block would prove nothing.
    v.set(5);
    EXPECT_EQ(v.getLength(), 5);
    EXPECT_EQ(v.array, v.allocArray);
}

TEST(qmVector, DeepCopies) {
    qmVector a(4, A);
    qmVector b(a);
    EXPECT_NE(b.array, a.array);
    EXPECT_EQ(b == a, 1);
    // Constructing from a view must copy as deeply as constructing from a qmVector, even though
    // the view owns nothing.
    qmVectorRef view(4, a.array);
    qmVector c(view);
    EXPECT_NE(c.array, a.array);
    EXPECT_EQ(c == a, 1);
    // Starts without elements, so the first set has to allocate. The second has the same length
    // and only replaces the contents.
    qmVector d;
    d.set(view);
    EXPECT_EQ(d == a, 1);
    d.set(4, B);
    EXPECT_EQ(d[3], B[3]);
}

TEST(qmVector, SetFromAViewOfItsOwnStorage) {
    qmVector v(4, A);
    // Views elements 2 and 3 of v. Shrinking from 4 to 2 replaces the block, so the elements must
    // be copied out before the old block is released, or set would read freed memory.
    qmVectorRef tail(2, v.array + 2);
    v.set(tail);  // the source lives in the block being replaced
    ASSERT_EQ(v.getLength(), 2);
    EXPECT_EQ(v[0], A[2]);
    EXPECT_EQ(v[1], A[3]);
}

// = only rebinds; the owner keeps and releases its own block.
TEST(qmVector, AssignmentRebindsWithoutTakingOwnership) {
    qmVector a(4, A);
    real* own;
    {
        qmVector b(2);
        own = b.allocArray;
        // Afterwards b reads four elements from a's block while allocArray still holds its own
        // block of two. Releasing array instead of allocArray at the closing brace would free a's
        // elements.
        b = a;
        EXPECT_EQ(b.array, a.array);
        EXPECT_EQ(b.allocArray, own);
        EXPECT_EQ(b.getLength(), 4);
    }
    EXPECT_EQ(a[0], A[0]);  // still alive after b is gone
}

TEST(qmVector, SetAfterRebindCopiesIntoTheDesignatedElements) {
    qmVector target(4);
    real outside[4] = {0, 0, 0, 0};
    // The qualified name selects the rebinding set of the base class, so target now designates
    // outside while still owning its first block.
    target.qmVectorRef::set(4, outside);
    qmVector source(4, A);
    // The lengths agree, so the elements are written through array into outside and nothing is
    // reallocated.
    target.set(source);
    EXPECT_EQ(outside[2], A[2]);
}

TEST(qmVectorRef, TextFormat) {
    const real values[2] = {1, 2.5};
    qmVector v(2, values);
    std::ostringstream os;
    // A space precedes each element and nothing follows the last.
    os << v;
    EXPECT_EQ(os.str(), " 1 2.5");
    std::ostringstream six;
    const real third[1] = {real(1) / 3};
    // The stream's default precision gives six significant digits, so text does not restore every
    // value exactly; the binary format does.
    six << qmVector(1, third);
    EXPECT_EQ(six.str(), " 0.333333");
}

TEST(qmVectorRef, ScanReadsIntoExistingElements) {
    qmVector v(3);
    // The text carries no count: the vector's length decides how many numbers are read. Blanks,
    // tabs and line ends all separate, and what follows the third number stays in the stream.
    std::istringstream is("  4\n-1.5\t 1e2 trailing");
    is >> v;
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], -1.5);
    EXPECT_EQ(v[2], 100);
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "trailing");
}

TEST(qmVectorRef, ScanOfShortInputFailsTheStream) {
    qmVector v(3);
    std::istringstream is("1 2");
    // The third extraction meets the end of the input. That is reported through the stream's state
    // and does not abort, so callers have to test the stream.
    v.scan(is);
    EXPECT_TRUE(is.fail());
}

TEST(qmVectorRef, BinaryRoundTrip) {
    const real values[3] = {real(0.1), -2, real(1e10)};
    qmVector v(3, values), back(3);
    std::stringstream ss;
    // Writes the elements' raw bytes with no length or type in front. The reader needs a vector of
    // the right length and a real of the same size and byte order.
    v.write(ss);
    EXPECT_EQ(ss.str().size(), 3 * sizeof(real));
    // Pins the size for both widths of real: 3 * 4 or 3 * 8 bytes.
    EXPECT_EQ(ss.str().size(), sizeof(real) == 4 ? 12u : 24u);
    back.read(ss);
    EXPECT_EQ(back == v, 1);
    EXPECT_EQ(
        ss.str().compare(0, sizeof(real), reinterpret_cast<const char*>(values), sizeof(real)), 0);
}

TEST(qmVectorRef, BinaryReadOfShortInputFailsTheStream) {
    qmVector v(3);
    // Five bytes are fewer than three elements need in either width of real, so the read ends
    // early and sets the fail bit.
    std::istringstream is(std::string(5, 'x'));
    v.read(is);
    EXPECT_TRUE(is.fail());
}

// Precondition failures, with the exact expression text.
class VectorPreconditionDeathTest : public testing::TestWithParam<PreconditionCase> {};

TEST_P(VectorPreconditionDeathTest, AbortsWithItsText) {
    const PreconditionCase& c = GetParam();
    // EXPECT_DEATH runs the call in a child process and matches its error output, so rewording a
    // condition in the library means changing its entry in the table too.
    EXPECT_DEATH(c.call(), preconditionText(c.file, c.expression)) << c.name;
}

// The views below use separate ranges, 0 to 1, 4 to 6 and 8 to 13, so no case depends on
// overlapping operands.
real storage[16];
qmVectorRef v2() { return qmVectorRef(2, storage); }
qmVectorRef v3() { return qmVectorRef(3, storage + 4); }
// A default view has length 0 and a null array, so cases about a null array build a view of length
// 2 instead to get past the length check.
qmVectorRef empty() { return qmVectorRef(); }
qmMatrixRef m23() { return qmMatrixRef(2, 3, storage + 8); }

// Where a method has several checks, the arguments pass the earlier ones. setAddB, for example,
// has 2 == 2 for the first operand and fails on 2 == 3 for the second. setSubtractEqEmpty breaks
// two conditions, 0 elements and 0 against 3, and so shows that the emptiness check comes first.
const PreconditionCase vectorPreconditions[] = {
    {"copy", [] { v2().copy(v3()); }, "qmVectorRef",
     "elementCount && elementCount == vr.elementCount"},
    {"setDataEmpty", [] { empty().setData(storage); }, "qmVectorRef", "elementCount > 0"},
    {"setDataNull", [] { qmVectorRef(2, nullptr).setData(storage); }, "qmVectorRef",
     "array != (real *) 0"},
    {"getDataNull",
     [] {
         real out[2];
         qmVectorRef(2, nullptr).getData(out);
     },
     "qmVectorRef", "array != (real *) 0"},
    {"setAddEmpty", [] { empty().setAdd(v2(), v2()); }, "qmVectorRef", "elementCount > 0"},
    {"setAddA", [] { v2().setAdd(v3(), v2()); }, "qmVectorRef", "elementCount == a.elementCount"},
    {"setAddB", [] { v2().setAdd(v2(), v3()); }, "qmVectorRef", "a.elementCount == b.elementCount"},
    {"setSubtractB", [] { v2().setSubtract(v2(), v3()); }, "qmVectorRef",
     "a.elementCount == b.elementCount"},
    {"setNegate", [] { v2().setNegate(v3()); }, "qmVectorRef",
     "elementCount > 0 && elementCount == v.elementCount"},
    {"setShift", [] { v2().setShift(1, v3()); }, "qmVectorRef",
     "elementCount > 0 && elementCount == v.elementCount"},
    {"setScale", [] { v2().setScale(1, v3()); }, "qmVectorRef",
     "elementCount > 0 && elementCount == v.elementCount"},
    {"setScaleAddEq", [] { v2().setScaleAddEq(1, v3()); }, "qmVectorRef",
     "elementCount > 0 && elementCount == v.elementCount"},
    {"setAddEq", [] { v2().setAddEq(v3()); }, "qmVectorRef", "elementCount == op.elementCount"},
    {"setSubtractEqEmpty", [] { empty().setSubtractEq(v3()); }, "qmVectorRef", "elementCount > 0"},
    {"setNegateEq", [] { empty().setNegateEq(); }, "qmVectorRef", "elementCount > 0"},
    {"setShiftEq", [] { empty().setShiftEq(1); }, "qmVectorRef", "elementCount > 0"},
    {"setScaleEq", [] { empty().setScaleEq(1); }, "qmVectorRef", "elementCount > 0"},
    {"setConst", [] { empty().setConst(1); }, "qmVectorRef", "elementCount > 0"},
    {"setAbsolute", [] { empty().setAbsolute(); }, "qmVectorRef", "elementCount > 0"},
    {"setVectorScale", [] { v2().setVectorScale(v2(), v3()); }, "qmVectorRef",
     "getLength() == a.getLength() && a.getLength() == b.getLength()"},
    {"setMultiply", [] { v2().setMultiply(m23(), v2()); }, "qmVectorRef",
     "v.getLength() == m.getWidth() && v.getLength() * getLength() == m.getElementCount()"},
    {"setTMultiply", [] { v2().setTMultiply(m23(), v2()); }, "qmVectorRef",
     "getLength() == m.getWidth() && v.getLength() * getLength() == m.getElementCount()"},
    {"setCross", [] { v3().setCross(v3(), v2()); }, "qmVectorRef",
     "3==elementCount && 3==a.elementCount && 3==b.elementCount"},
    {"getInnerProduct", [] { v2().getInnerProduct(v3()); }, "qmVectorRef",
     "elementCount == op.elementCount"},
    {"print",
     [] {
         std::ostringstream os;
         empty().print(os);
     },
     "qmVectorRef", "elementCount > 0"},
    {"scan",
     [] {
         // Holds a readable number, so only the empty vector can be the cause of the failure.
         std::istringstream is("1");
         qmVectorRef e;
         e.scan(is);
     },
     "qmVectorRef", "elementCount > 0"},
    {"vectorSize", [] { qmVector v(0); }, "qmVector", "n > 0"},
    {"vectorSetSize",
     [] {
         // Creating a vector without a size is allowed; only the explicit size of -1 is refused.
         qmVector v;
         v.set(-1);
     },
     "qmVector", "n > 0"},
    {"vectorData", [] { qmVector v(2, static_cast<const real*>(nullptr)); }, "qmVector",
     "data != (real *) 0"},
    {"vectorCopyEmpty", [] { qmVector v(empty()); }, "qmVector", "qv.elementCount > 0"},
    {"vectorCopyNull", [] { qmVector v(qmVectorRef(2, nullptr)); }, "qmVector",
     "qv.array != (real *) 0"},
};

INSTANTIATE_TEST_SUITE_P(All, VectorPreconditionDeathTest, testing::ValuesIn(vectorPreconditions),
                         caseName<PreconditionCase>);

}  // namespace
