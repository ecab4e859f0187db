// LU factorisation, inversion and solving against Eigen, pivoting order,
// singular detection and the text dump.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// Sizes cover the unrolled small cases, the stack path and the heap path.
class InverseAgainstOracle : public testing::TestWithParam<int> {};

// Checks setInvert against Eigen within a tolerance, then uses its result as the reference that
// every other inversion path must reproduce exactly.
TEST_P(InverseAgainstOracle, RandomMatricesInvertLikeEigen) {
    const int n = GetParam();
    std::mt19937 rng(100 + n);
    for (int trial = 0; trial < 20; trial++) {
        qmMatrix m(n, n), inv(n, n), inPlace(n, n), checked(n, n);
        fillRandom(rng, m);
        Dense dense = toDense(m);
        Eigen::FullPivLU<Dense> oracle(dense);
        // Keep the trial to matrices the precision can invert meaningfully.
        if (oracle.rcond() < 1e-3) continue;
        Dense expected = oracle.inverse();
        // The allowed error grows as the matrix nears singularity: in double precision, rcond =
        // 0.01 gives 1e-12 * 10 / 0.01 = 1e-9.
        const double tol = tolerance() * 10 / oracle.rcond();

        inv.setInvert(m);
        EXPECT_LT(relativeError(toDense(inv), expected), tol) << "n=" << n;

        // Inverts a copy, because m is still needed by the checks below.
        inPlace.copy(m);
        inPlace.setInvertEq();
        EXPECT_EQ(inPlace == inv, 1) << "in place differs, n=" << n;

        // The checking variants return 0 on success and 1 for a singular matrix.
        EXPECT_EQ(checked.setInvertCheck(m), 0);
        EXPECT_EQ(checked == inv, 1);
        checked.copy(m);
        EXPECT_EQ(checked.setInvertEqCheck(), 0);
        EXPECT_EQ(checked == inv, 1);

        // The decomposition object and the bare static steps agree with the
        // matrix operation to the last bit.
        qmLUDecomposition lu;
        ASSERT_EQ(lu.set(m), 0);
        qmMatrix viaLU(n, n);
        EXPECT_EQ(lu.invert(viaLU), 0);
        EXPECT_EQ(viaLU == inv, 1);

        qmVector b(n), x(n);
        fillRandom(rng, b);
        EXPECT_EQ(lu.solve(b, x), 0);
        DenseVector expectedX = oracle.solve(toDense(b));
        // Relative to the largest component of the solution, but absolute when that is below 1, so
        // a small solution does not inflate the error.
        EXPECT_LT((toDense(x) - expectedX).cwiseAbs().maxCoeff() /
                      std::max(1.0, expectedX.cwiseAbs().maxCoeff()),
                  tol);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, InverseAgainstOracle,
                         testing::Values(1, 2, 3, 4, 5, 6, 8, 16, 17, 24));

TEST(qmLUDecomposition, PivotingPicksTheLargestMagnitude) {
    // The zero in the top left corner cannot serve as a pivot, so row 1 has to be taken first.
    // This matrix is its own inverse, which allows the exact comparison at the end.
    const real swap[4] = {0, 1, 1, 0};
    qmMatrix m(2, 2, swap), inv(2, 2);
    qmLUDecomposition lu;
    ASSERT_EQ(lu.set(m), 0);
    EXPECT_EQ(lu.rowOrder[0], 1);
    EXPECT_EQ(lu.rowOrder[1], 0);
    inv.setInvert(m);
    EXPECT_EQ(inv == m, 1);
}

TEST(qmLUDecomposition, EqualPivotsOfOppositeSignKeepTheEarlierRow) {
    // Column 0 has the magnitudes 1, 4, 4. Row 1 is met first, and row 2 must not displace it by
    // merely being equal, nor by being the larger signed value.
    const real tie[9] = {1, 2, 3, -4, 1, 0, 4, 0, 1};
    qmMatrix m(3, 3, tie);
    qmLUDecomposition lu;
    ASSERT_EQ(lu.set(m), 0);
    EXPECT_EQ(lu.rowOrder[0], 1);
    // The rows themselves never move; row 1 holds U's first row.
    EXPECT_EQ(lu.factors(1, 0), -4);
    EXPECT_EQ(lu.factors(2, 0), -1);  // multiplier 4 * (1 / -4)
}

TEST(qmLUDecomposition, StaticStepsMatchTheObject) {
    const real values[9] = {2, 1, 1, 4, -6, 0, -2, 7, 2};
    qmMatrix lu(3, 3, values), inv(3, 3);
    int order[3] = {0, 1, 2};
    // Column 0 holds 2, 4, -2, so the pivot is in row 1 and the order changes to record it.
    EXPECT_EQ(qmLUDecomposition::findMaxPivot(lu, 0, order), 0);
    EXPECT_EQ(order[0], 1);
    // Undoes the exchange made by findMaxPivot: LUDecompose is to start from the natural row
    // order.
    order[0] = 0;
    order[1] = 1;
    // Factors lu in place. From here on lu and order belong together, and the calls below need
    // both.
    ASSERT_EQ(qmLUDecomposition::LUDecompose(lu, order), 0);
    EXPECT_EQ(qmLUDecomposition::LUInvert(lu, order, inv), 0);
    qmMatrix expected(3, 3);
    expected.setInvert(qmMatrix(3, 3, values));
    EXPECT_EQ(inv == expected, 1);

    const real rhs[3] = {5, -2, 9};
    qmVector b(3, rhs), x(3), y(3), x2(3);
    EXPECT_EQ(qmLUDecomposition::LUSolve(lu, order, b, x), 0);
    // The two halves of LUSolve, in their required order: the forward step produces y, from which
    // the backward step produces the solution.
    qmLUDecomposition::forwardSubstitute(lu, order, b.array, y.array);
    qmLUDecomposition::backwardSubstitute(lu, order, y.array, x2.array);
    EXPECT_EQ(x == x2, 1);
    // 2 1 1 / 4 -6 0 / -2 7 2 times (1, 1, 2) is (5, -2, 9)
    EXPECT_NEAR(x[0], 1, tolerance());
    EXPECT_NEAR(x[1], 1, tolerance());
    EXPECT_NEAR(x[2], 2, tolerance());
}

struct SingularCase {
    const char* name;
    int n;
    // The n * n elements, row by row.
    std::vector<real> values;

    friend void PrintTo(const SingularCase& c, std::ostream* os) { *os << c.name; }
};

// TinyPivot has the nonzero determinant 2e-20, yet counts as singular because its pivot candidates
// are below SMALLFLOAT. In DependentRowsEarly the second row is twice the first, so the
// elimination of column 0 leaves no pivot in column 1.
const SingularCase singularCases[] = {
    {"ZeroFirstColumn2", 2, {0, 1, 0, 2}},
    {"ZeroFirstColumn3", 3, {0, 1, 2, 0, 3, 4, 0, 5, 6}},
    {"AllZero4", 4, std::vector<real>(16, 0)},
    {"TinyPivot", 2, {real(1e-20), 1, real(-1e-20), 1}},
    {"DependentRowsEarly", 3, {1, 2, 3, 2, 4, 6, 0, 0, 1}},
    {"ZeroFirstColumn20", 20, std::vector<real>(400, 0)},
};

class SingularInversion : public testing::TestWithParam<SingularCase> {};

TEST_P(SingularInversion, IsDetectedAndLeavesTheTargetUnchanged) {
    const SingularCase& c = GetParam();
    qmMatrix m(c.n, c.n, c.values.data());
    // Fills every column but the first, with 1 on the diagonal and 0.5 elsewhere. Column 0 stays
    // zero, so the very first pivot search fails at this size.
    if (c.n == 20)
        for (int r = 0; r < 20; r++)
            for (int k = 1; k < 20; k++) m(r, k) = real(r == k ? 1 : 0.5);
    qmLUDecomposition lu;
    EXPECT_EQ(lu.set(m), 1);

    qmMatrix target(c.n, c.n);
    // A recognisable value, so that even a partly written result would show up against the copy.
    target.setConst(7);
    qmMatrix before(target);
    // setInvert returns no status here and reports a singular matrix on stderr; setInvertCheck
    // below must stay silent and return 1 instead.
    testing::internal::CaptureStderr();
    target.setInvert(m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmMatrixRef::setInvert: singular inversion (aborted)\n");
    EXPECT_EQ(target == before, 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(target.setInvertCheck(m), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(target == before, 1);

    // In place, the target is also the input, so a failed inversion must leave the original matrix
    // intact.
    qmMatrix self(m);
    EXPECT_EQ(self.setInvertEqCheck(), 1);
    EXPECT_EQ(self == m, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SingularInversion, testing::ValuesIn(singularCases),
                         caseName<SingularCase>);

// A rank drop that shows only at the last pivot is reported like the
// others, by every path: the factorisation, the small inversions on the
// stack and the general one.
TEST(qmLUDecomposition, LastPivotIsTested) {
    struct Case {
        int n;
        std::vector<real> a;
    };
    // For 1 2 / 2 4 the pivot is 2 and the multiplier 0.5, leaving 2 - 0.5 * 4 = 0 as the last
    // pivot. The 3 x 3 matrix repeats its first row as its last. NaN must be rejected too,
    // although every ordered comparison with it is false.
    std::vector<Case> cases = {
        {1, {0}}, {2, {1, 2, 2, 4}}, {3, {1, 2, 3, 0, 1, 4, 1, 2, 3}}, {1, {std::nan("")}}};
    // Larger than the stack path: the identity with its last row repeated.
    Case big{20, std::vector<real>(400, 0)};
    for (int i = 0; i < 19; i++) big.a[i * 20 + i] = 1;
    // Makes row 19 equal to row 18, so the elimination finds 19 good pivots and a zero only at the
    // last.
    big.a[19 * 20 + 18] = 1;
    cases.push_back(big);
    for (const Case& c : cases) {
        qmMatrix m(c.n, c.n, c.a.data()), inv(c.n, c.n);
        inv.setConst(7);
        EXPECT_EQ(inv.setInvertCheck(m), 1) << c.n;
        for (int i = 0; i < c.n * c.n; i++) EXPECT_EQ(inv.array[i], 7) << c.n;
        qmLUDecomposition lu;
        EXPECT_EQ(lu.set(m), 1) << c.n;
    }
}

TEST(qmLUDecomposition, SmallFloatIsTheThreshold) {
    EXPECT_EQ(qmLUDecomposition::SMALLFLOAT, real(1e-14));
    // Row 1 offers only a zero in column 0, so the top left element is the sole pivot candidate:
    // 0.9e-14 falls below the threshold, 2e-14 above it.
    const real below[4] = {real(0.9e-14), 1, 0, 1};
    const real above[4] = {real(2e-14), 1, 0, 1};
    qmLUDecomposition lu;
    EXPECT_EQ(lu.set(qmMatrix(2, 2, below)), 1);
    EXPECT_EQ(lu.set(qmMatrix(2, 2, above)), 0);
}

TEST(qmLUDecomposition, PrintOfTheIdentity) {
    qmMatrix id(2, 2);
    id.setDiagonal(1);
    qmLUDecomposition lu;
    ASSERT_EQ(lu.set(id), 0);
    std::ostringstream os;
    os << lu;
    // The identity is its own factorisation, with zero multipliers below the diagonal and the rows
    // in natural order. Each number is preceded by one space.
    EXPECT_EQ(os.str(), "LU= \n 1 0\n 0 1\n\nrow order= 0 1\n");
}

TEST(qmLUDecomposition, SetCanBeRepeatedWithOtherSizes) {
    std::mt19937 rng(5);
    qmLUDecomposition lu;
    // Grows and then shrinks the same object, so leftovers of an earlier size would spoil the
    // exact comparison.
    for (int n : {3, 5, 2}) {
        qmMatrix m(n, n), inv(n, n), expected(n, n);
        fillRandom(rng, m);
        // Moves the diagonal into [2, 4), which makes a nearly singular draw unlikely.
        for (int i = 0; i < n; i++) m(i, i) += 3;
        ASSERT_EQ(lu.set(m), 0);
        lu.invert(inv);
        expected.setInvert(m);
        EXPECT_EQ(inv == expected, 1);
    }
}

TEST(qmLUDecompositionDeathTest, InversionPreconditions) {
    real storage[16] = {};
    // The views can share storage because each death test runs its call in a child process. Six
    // elements cannot form a square matrix, and the sizes of square and other differ.
    qmMatrixRef square(2, 2, storage), wide(2, 3, storage), other(3, 3, storage);
    // All four inversions are expected to report this same condition, the in-place ones included.
    const std::string text =
        preconditionText("qmMatrixRef",
                         "elementCount > 0 && elementCount == from.elementCount && width == "
                         "from.width && width*width == elementCount");
    EXPECT_DEATH(wide.setInvertEq(), text);
    EXPECT_DEATH(square.setInvert(other), text);
    EXPECT_DEATH(wide.setInvertCheck(wide), text);
    EXPECT_DEATH(wide.setInvertEqCheck(), text);
    EXPECT_DEATH(wide.getDeterminant2(),
                 preconditionText("qmMatrixRef", "width == 2 && elementCount == 4"));
    EXPECT_DEATH(square.getDeterminant3(),
                 preconditionText("qmMatrixRef", "width == 3 && elementCount == 9"));
    qmMatrixRef tall(4, 4, storage);
    // Breaks the shape by hand: the width stays 4, so 12 elements no longer equal 4 * 4.
    tall.elementCount = 12;
    EXPECT_DEATH(tall.getDeterminant(),
                 preconditionText("qmMatrixRef", "elementCount == width*width"));
}

}  // namespace
