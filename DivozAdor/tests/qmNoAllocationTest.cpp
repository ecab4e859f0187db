// The per-frame operations never touch the heap once their objects exist.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "testsupport/AllocCount.h"

using namespace divozadorTest;

namespace {

// Builds the objects first, then opens a counting scope and runs vector, matrix, eigenvalue,
// quaternion and block operations inside it; the allocation count must still be zero at the end.
// Objects added to the test belong before the scope, or their own storage is counted. Results are
// not checked here.
TEST(DivozAdorNoAllocation, PerPixelAndPerFrameOperations) {
    std::mt19937 rng(71);
    qmVector x(3), mean(3), diff(3), tmp(3), values2(2), values3(3);
    qmMatrix inv3(3, 3), cov3(3, 3), cov2(2, 2), inv2(2, 2), vec2(2, 2), vec3(3, 3);
    qmMatrix big(6, 6), bigInv(6, 6), reshaped(2, 3);
    fillRandom(rng, x);
    fillRandom(rng, mean);
    fillSymmetric(rng, cov3);
    fillSymmetric(rng, cov2);
    fillRandom(rng, big);
    for (int i = 0; i < 6; i++) big(i, i) += 4;
    qmUnitQuaternion q, p;
    qmMatrix rot(3, 3);
    // Warm the static objects that are sized on first use.
    cov3.getColumn(0);

    tl::AllocCount::Scope scope;
    diff.setSubtract(x, mean);
    tmp.setMultiply(inv3, diff);
    // volatile keeps the compiler from dropping the computation as unused.
    volatile real d2 = diff.getInnerProduct(tmp);
    (void)d2;
    inv2.setInvertCheck(cov2);
    inv3.setInvert(cov3);
    bigInv.setInvertCheck(big);
    qmEigenStructure::eigenSymmetric2(cov2, values2, vec2);
    qmEigenStructure::eigenSymmetric(cov3, values3, vec3);
    volatile real det = cov3.getDeterminant() + cov2.getDeterminant();
    (void)det;
    x.set(3);
    x.set(mean);
    // Still 6 elements, so the existing block is reused.
    reshaped.set(3, 2);
    cov3.getRow(1);
    // Has the length of the warm-up column, so the static vector need not grow.
    cov3.getColumn(2);
    q.setAddAngles(q, diff);
    q.getRotationMatrix(rot);
    p.set(rot);
    p.setSubtract(p, q);
    qmSubMatrixRef(big, 3, 3, 1, 1)
        .setMultiply(qmSubMatrixRef(big, 3, 3, 0, 0), qmSubMatrixRef(big, 3, 3, 3, 3));
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
