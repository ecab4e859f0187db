// Symmetric eigen decomposition: the Jacobi method on n x n matrices and the
// 2 x 2 closed form, against hand-worked cases and Eigen's solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DivozAdor/qmJacobi.h"
#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// ---- closed form, 2 x 2 --------------------------------------------------

struct Closed2Case {
    const char* name;
    real m[4];
    // Expected return value: 0 for two distinct eigenvalues, 1 for a multiple of the identity, -1
    // when the off-diagonal entries differ. Values and vectors are checked in all three cases.
    int status;
    real values[2];
    real vectors[4];  // row k: eigenvector k

    friend void PrintTo(const Closed2Case& c, std::ostream* os) { *os << c.name; }
};

// Asymmetric and Symmetric expect the same results, because the lower entry does not take part:
// both are solved as 2 1 / 1 2, with eigenvalues 2 - 1 and 2 + 1. In the isotropic cases any basis
// would do, and the identity is the one expected.
const Closed2Case closed2Cases[] = {
    {"DiagonalThreeOne", {3, 0, 0, 1}, 0, {1, 3}, {0, 1, 1, 0}},
    {"Isotropic", {2, 0, 0, 2}, 1, {2, 2}, {1, 0, 0, 1}},
    {"Asymmetric",
     {2, 1, 0, 2},
     -1,
     {1, 3},
     {real(-M_SQRT1_2), real(M_SQRT1_2), real(M_SQRT1_2), real(M_SQRT1_2)}},
    {"Symmetric",
     {2, 1, 1, 2},
     0,
     {1, 3},
     {real(-M_SQRT1_2), real(M_SQRT1_2), real(M_SQRT1_2), real(M_SQRT1_2)}},
    {"Zero", {0, 0, 0, 0}, 1, {0, 0}, {1, 0, 0, 1}},
};

class ClosedForm2 : public testing::TestWithParam<Closed2Case> {};

TEST_P(ClosedForm2, GivesItsValuesVectorsAndStatus) {
    const Closed2Case& c = GetParam();
    qmMatrix m(2, 2, c.m), vectors(2, 2);
    qmVector values(2);
    EXPECT_EQ(qmEigenStructure::eigenSymmetric2(m, values, vectors), c.status);
    for (int k = 0; k < 2; k++) EXPECT_NEAR(values[k], c.values[k], tolerance());
    // Compares signs too, so the table fixes the direction of each eigenvector and not just its
    // line.
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(vectors.array[i], c.vectors[i], 10 * tolerance()) << "element " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosedForm2, testing::ValuesIn(closed2Cases),
                         caseName<Closed2Case>);

TEST(qmEigenStructure, ClosedFormDiagonalIsExact) {
    const real d[4] = {3, 0, 0, 1};
    qmMatrix m(2, 2, d), vectors(2, 2);
    qmVector values(2);
    qmEigenStructure::eigenSymmetric2(m, values, vectors);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 3);
    // The comparison below treats -0.0 and 0 as equal, so the sign of the last zero is not tested.
    const real expected[4] = {0, 1, 1, -0.0};
    EXPECT_EQ(vectors == qmMatrix(2, 2, expected), 1);
}

TEST(qmEigenStructure, ClosedFormAgainstOracle) {
    // The fixed seed repeats the same matrices on every run with the same library.
    std::mt19937 rng(21);
    for (int trial = 0; trial < 200; trial++) {
        qmMatrix m(2, 2), vectors(2, 2);
        qmVector values(2);
        fillSymmetric(rng, m);
        ASSERT_EQ(qmEigenStructure::eigenSymmetric2(m, values, vectors), 0);
        // Eigen returns the eigenvalues in increasing order, as the closed form does, so they can
        // be compared index by index.
        Eigen::SelfAdjointEigenSolver<Dense> oracle(toDense(m));
        EXPECT_NEAR(values[0], oracle.eigenvalues()[0], 10 * tolerance());
        EXPECT_NEAR(values[1], oracle.eigenvalues()[1], 10 * tolerance());
        for (int k = 0; k < 2; k++) {
            // Row k is a unit eigenvector of values[k].
            DenseVector e(2);
            e << vectors(k, 0), vectors(k, 1);
            EXPECT_NEAR(e.norm(), 1, 10 * tolerance());
            // Testing the residual m e - value e avoids a comparison with Eigen's vectors, whose
            // signs may differ.
            EXPECT_LT((toDense(m) * e - values[k] * e).norm(), 100 * tolerance());
        }
    }
}

TEST(qmEigenStructure, ClosedFormReadsOnlyTheUpperTriangle) {
    // The 100 sits below the diagonal. It must change only the status, to -1; values and vectors
    // have to match those of the symmetric matrix exactly.
    const real upper[4] = {5, -2, 100, 1}, symmetric[4] = {5, -2, -2, 1};
    qmMatrix a(2, 2), b(2, 2);
    qmVector va(2), vb(2);
    EXPECT_EQ(qmEigenStructure::eigenSymmetric2(qmMatrix(2, 2, upper), va, a), -1);
    EXPECT_EQ(qmEigenStructure::eigenSymmetric2(qmMatrix(2, 2, symmetric), vb, b), 0);
    EXPECT_EQ(va == vb, 1);
    EXPECT_EQ(a == b, 1);
}

// ---- Jacobi --------------------------------------------------------------

TEST(qmEigenStructure, JacobiOfTwoByTwoTakesOneRotation) {
    const real m[4] = {2, 1, 1, 2};
    real a[4], d[2], v[4];
    // jacobi takes a writable matrix, so it is given a copy of the constant input.
    std::copy(m, m + 4, a);
    // Starts at an impossible count, so that a result which was never stored cannot pass.
    int rotations = -1;
    qmJacobi::jacobi(a, 2, d, v, rotations);
    // A 2 x 2 matrix has one off-diagonal pair, and with equal diagonal entries a single turn by
    // 45 degrees removes it.
    EXPECT_EQ(rotations, 1);
    EXPECT_NEAR(d[0], 1, tolerance());
    EXPECT_NEAR(d[1], 3, tolerance());
    // Column 0 is (1, -1)/sqrt 2, column 1 is (1, 1)/sqrt 2.
    EXPECT_NEAR(v[0], M_SQRT1_2, tolerance());
    EXPECT_NEAR(v[2], -M_SQRT1_2, tolerance());
    EXPECT_NEAR(v[1], M_SQRT1_2, tolerance());
    EXPECT_NEAR(v[3], M_SQRT1_2, tolerance());
}

TEST(qmEigenStructure, JacobiOfDiagonalKeepsOrderWithoutRotating) {
    // Deliberately unsorted: with nothing to eliminate, the eigenvalues must come out as 4, -1, 2.
    // Unlike the closed form, which gives 1, 3 for the diagonal 3, 1, Jacobi does not sort.
    const real diag[3] = {4, -1, 2};
    qmMatrix m(3, 3);
    m.setDiagonal(qmVector(3, diag));
    real a[9], d[3], v[9];
    std::copy(m.array, m.array + 9, a);
    int rotations = -1;
    qmJacobi::jacobi(a, 3, d, v, rotations);
    EXPECT_EQ(rotations, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(d[i], diag[i]);
    qmMatrix id(3, 3);
    id.setDiagonal(1);
    EXPECT_EQ(qmMatrixRef(3, 3, v) == id, 1);

    // The object must give the same order and vectors as the bare routine.
    qmEigenStructure e(m);
    EXPECT_EQ(e.eigenValues == qmVector(3, diag), 1);
    EXPECT_EQ(e.eigenVectors == id, 1);
}

TEST(qmEigenStructure, JacobiOfThreeByThreeByHand) {
    // Eigenvalues 1, 2, 4: the block [[3, 1], [1, 3]] gives 2 and 4.
    const real m[9] = {3, 1, 0, 1, 3, 0, 0, 0, 1};
    qmEigenStructure e(qmMatrix(3, 3, m));
    // Sorts a copy, since the order in which Jacobi leaves 2 and 4 is not part of the expectation.
    std::vector<real> values(e.eigenValues.array, e.eigenValues.array + 3);
    std::sort(values.begin(), values.end());
    EXPECT_NEAR(values[0], 1, tolerance());
    EXPECT_NEAR(values[1], 2, tolerance());
    EXPECT_NEAR(values[2], 4, tolerance());
    // The untouched axis keeps its place.
    EXPECT_NEAR(e.eigenValues[2], 1, tolerance());
    // An eigenvector is determined only up to its sign, hence the absolute value.
    EXPECT_NEAR(std::fabs(e.eigenVectors(2, 2)), 1, tolerance());
}

class JacobiAgainstOracle : public testing::TestWithParam<int> {};

TEST_P(JacobiAgainstOracle, ValuesAndVectorsOfRandomSymmetricMatrices) {
    const int n = GetParam();
    // Seeding with the size gives each n its own repeatable sequence.
    std::mt19937 rng(300 + n);
    for (int trial = 0; trial < 20; trial++) {
        qmMatrix m(n, n), vectors(n, n);
        qmVector values(n);
        fillSymmetric(rng, m);
        // A deep copy, taken before the call to show that eigenSymmetric leaves its input alone.
        const qmMatrix before(m);
        qmEigenStructure::eigenSymmetric(m, values, vectors);
        EXPECT_EQ(m == before, 1) << "input changed";

        Eigen::SelfAdjointEigenSolver<Dense> oracle(toDense(m));
        // Only this copy is sorted to match Eigen's order. The original must keep its order,
        // because values[k] belongs to column k in the residual below.
        std::vector<double> sorted(values.array, values.array + n);
        std::sort(sorted.begin(), sorted.end());
        for (int k = 0; k < n; k++)
            EXPECT_NEAR(sorted[k], oracle.eigenvalues()[k], 20 * tolerance());

        // Column k is a unit eigenvector of values[k]; the columns are orthonormal.
        Dense V = toDense(vectors);
        EXPECT_LT(relativeError(V.transpose() * V, Dense::Identity(n, n)), 20 * tolerance());
        // Multiplying by the diagonal matrix on the right scales column k by values[k].
        // Eigenvectors are columns here, whereas eigenSymmetric2 stores them as rows.
        Dense residual = toDense(m) * V - V * toDense(values).asDiagonal();
        EXPECT_LT(residual.cwiseAbs().maxCoeff(), 50 * tolerance());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, JacobiAgainstOracle, testing::Values(2, 3, 4, 6, 10, 20));

TEST(qmEigenStructure, JacobiReadsOnlyTheUpperTriangle) {
    std::mt19937 rng(31);
    qmMatrix m(4, 4), upper(4, 4);
    fillSymmetric(rng, m);
    upper.copy(m);
    // Random entries lie in [-1, 1), so a single 1000 read from below the diagonal would upset the
    // exact comparisons that follow.
    for (int r = 1; r < 4; r++)
        for (int c = 0; c < r; c++) upper(r, c) = 1000;
    qmEigenStructure a(m), b(upper);
    EXPECT_EQ(a.eigenValues == b.eigenValues, 1);
    EXPECT_EQ(a.eigenVectors == b.eigenVectors, 1);
}

TEST(qmEigenStructure, SetResizesForEachInput) {
    const real two[4] = {2, 1, 1, 2};
    const real three[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    qmEigenStructure e;
    // Goes from empty to 3 and then down to 2, so both the first sizing and a shrink are covered.
    e.set(qmMatrix(3, 3, three));
    EXPECT_EQ(e.eigenValues.getLength(), 3);
    e.set(qmMatrix(2, 2, two));
    EXPECT_EQ(e.eigenValues.getLength(), 2);
    EXPECT_EQ(e.eigenVectors.getWidth(), 2);
    EXPECT_NEAR(e.eigenValues[0], 1, tolerance());
    EXPECT_NEAR(e.eigenValues[1], 3, tolerance());
}

}  // namespace
