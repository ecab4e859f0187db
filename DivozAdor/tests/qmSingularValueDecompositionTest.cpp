// Singular value decomposition: M = U diag(w) V^T with orthogonal factors.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"

using namespace divozadorTest;

namespace {

// Checks a decomposition by its defining properties instead of fixed factors, since singular
// vectors are not unique in sign. The tests feed it square, rank-deficient, tall and wide
// matrices. The shape assertions come first because the products below need matching sizes; a
// failed one leaves only this helper, not the calling test.
void expectDecomposes(const qmMatrixRef& M, const qmSingularValueDecomposition& svd) {
    const int rows = M.getHeight(), cols = M.getWidth(), k = std::min(rows, cols);
    ASSERT_EQ(svd.U.getHeight(), rows);
    ASSERT_EQ(svd.U.getWidth(), rows);
    ASSERT_EQ(svd.V.getHeight(), cols);
    ASSERT_EQ(svd.V.getWidth(), cols);
    ASSERT_EQ(svd.w.getLength(), k);
    Dense U = toDense(svd.U), V = toDense(svd.V);
    // W takes the shape of M so the product fits: for 5x3, U is 5x5, W 5x3 and V 3x3.
    Dense W = Dense::Zero(rows, cols);
    for (int i = 0; i < k; i++) {
        EXPECT_GE(svd.w[i], 0);
        if (i > 0) {
            EXPECT_LE(svd.w[i], svd.w[i - 1]);
        }
        W(i, i) = svd.w[i];
    }
    EXPECT_LT(relativeError(U * W * V.transpose(), toDense(M)), 20 * tolerance());
    EXPECT_LT(relativeError(U.transpose() * U, Dense::Identity(rows, rows)), 20 * tolerance());
    EXPECT_LT(relativeError(V.transpose() * V, Dense::Identity(cols, cols)), 20 * tolerance());
}

TEST(qmSingularValueDecomposition, RandomSixBySix) {
    std::mt19937 rng(61);
    qmSingularValueDecomposition svd;
    for (int trial = 0; trial < 10; trial++) {
        qmMatrix M(6, 6);
        fillRandom(rng, M);
        svd.set(M);
        expectDecomposes(M, svd);
    }
}

TEST(qmSingularValueDecomposition, RankDeficientHasZeroValues) {
    std::mt19937 rng(62);
    qmMatrix a(6, 2), b(6, 2), M(6, 6);
    fillRandom(rng, a);
    fillRandom(rng, b);
    M.setMultiplyT(a, b);  // rank 2
    qmSingularValueDecomposition svd(M);
    expectDecomposes(M, svd);
    // The values are sorted in descending order, so with rank 2 those from index 2 on must vanish
    // up to rounding.
    for (int i = 2; i < 6; i++) EXPECT_LT(svd.w[i], 20 * tolerance());
}

TEST(qmSingularValueDecomposition, RectangularShapes) {
    std::mt19937 rng(63);
    qmMatrix tall(5, 3), wide(2, 4);
    fillRandom(rng, tall);
    fillRandom(rng, wide);
    qmSingularValueDecomposition svd(tall);
    expectDecomposes(tall, svd);
    // Reuses the object: U shrinks from 5x5 to 2x2 while V grows from 3x3 to 4x4.
    svd.set(wide);
    expectDecomposes(wide, svd);
}

TEST(qmSingularValueDecomposition, PrintsTheThreeParts) {
    const real diag[4] = {3, 0, 0, 2};
    // Already diagonal, positive and descending, so both factors print as identities.
    qmSingularValueDecomposition svd(qmMatrix(2, 2, diag));
    std::ostringstream os;
    os << svd;
    EXPECT_EQ(os.str(), "U=\n 1 0\n 0 1\nw= 3 2\nV=\n 1 0\n 0 1\n");
    std::ostringstream none;
    none << qmSingularValueDecomposition();
    EXPECT_EQ(none.str(), "(empty)\n");
}

}  // namespace
