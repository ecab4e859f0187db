/*
 * Checks an accumulator of a sample count, a vector sum and a matrix of summed products against
 * results worked out by hand or in double precision. The usual path is setZero(), addSample() for
 * each sample, then getGaussian() or getGaussianInv(), which turn the sums into a mean and a
 * covariance or its inverse. A state or return value of 0 means a usable result, 1 a degenerate
 * one. Further tests cover merging, element summaries, storage and calls that must stop the
 * program.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "qmStatistics/qmGaussian.h"
#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmSampleAcc.h"
#include "qmStatistics/tests/qmStatTestUtil.h"
#include "testsupport/AllocCount.h"

using qmtest::expectNear;
using qmtest::mat;
using qmtest::vec;

namespace {

// The diagonal of the fallback inverse covariance. Being finite, it gives 0 when multiplied by a
// zero distance, where infinity would give NaN.
constexpr real kLargest = std::numeric_limits<real>::max();

// An accumulator fed with the given 2-D samples after setZero().
qmSampleAcc fed2(std::initializer_list<std::pair<real, real>> samples) {
    qmSampleAcc acc(2);
    // set() leaves old values in the sums, as the storage tests below show, so zeroing comes
    // before the first sample.
    acc.setZero();
    for (auto [u, v] : samples) acc.addSample(vec({u, v}));
    return acc;
}

}  // namespace

TEST(qmSampleAcc, FourCornersGiveUnitCovariance) {
    // Two samples have u = 2, so the squares sum to 8. With N = 4 and mean 1 the variance is 8 / 4
    // - 1 = 1 and the covariance 4 / 4 - 1 = 0. Dividing by N - 1 would give a variance of 4 / 3
    // instead.
    qmSampleAcc acc = fed2({{0, 0}, {2, 0}, {0, 2}, {2, 2}});
    EXPECT_EQ(acc.sampleCount, 4u);
    EXPECT_TRUE(acc.sampleSum == vec({4, 4}));
    EXPECT_TRUE(acc.sampleSumSquares == mat(2, 2, {8, 4, 4, 8}));

    qmGaussian g(2);
    acc.getGaussian(g);
    EXPECT_EQ(g.state, 0u);
    EXPECT_TRUE(g.mean == vec({1, 1}));
    EXPECT_TRUE(g.covariance == mat(2, 2, {1, 0, 0, 1}));

    qmGaussianInv gi(2);
    EXPECT_EQ(acc.getGaussianInv(gi), 0);
    EXPECT_EQ(gi.state, 0u);
    EXPECT_TRUE(gi.mean == vec({1, 1}));
    EXPECT_TRUE(gi.invCovariance == mat(2, 2, {1, 0, 0, 1}));
}

TEST(qmSampleAcc, AddSampleCountsUp) {
    qmSampleAcc acc(3);
    acc.setZero();
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(acc.addSample(vec({1, 2, 3})), i);
    acc.setZero();
    EXPECT_EQ(acc.sampleCount, 0u);
    EXPECT_TRUE(acc.sampleSum == vec({0, 0, 0}));
    EXPECT_EQ(acc.addSample(vec({1, 2, 3})), 1);
}

// One sample has a mean but no spread: 9 / 1 - 3 * 3 = 0, so there is no covariance to invert. The
// mean is still delivered.
TEST(qmSampleAcc, SingleSampleIsDegenerate) {
    qmSampleAcc acc = fed2({{3, 4}});
    qmGaussian g(2);
    acc.getGaussian(g);
    EXPECT_EQ(g.state, 1u);
    EXPECT_TRUE(g.mean == vec({3, 4}));

    qmGaussianInv gi(2);
    EXPECT_EQ(acc.getGaussianInv(gi), 1);
    EXPECT_TRUE(gi.mean == vec({3, 4}));
    EXPECT_TRUE(gi.invCovariance == mat(2, 2, {kLargest, 0, 0, kLargest}));
    // It rejects everything but its mean.
    EXPECT_EQ(gi.getMahalanobisSquare(vec({3, 4})), 0);
    EXPECT_GT(gi.getMahalanobisSquare(vec({3, 4.5f})), 1e30);
}

TEST(qmSampleAcc, CollinearSamplesFallBackInTheInverseForm) {
    // The points lie on u = v, so each covariance entry is 14 / 4 - 1.5 * 1.5 = 1.25 and the
    // determinant is 0, although both variances are positive. Looking at the diagonal alone would
    // miss this case.
    qmSampleAcc acc = fed2({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    qmGaussian g(2);
    acc.getGaussian(g);
    EXPECT_EQ(g.state, 1u);
    qmGaussianInv gi(2);
    EXPECT_EQ(acc.getGaussianInv(gi), 1);
    EXPECT_TRUE(gi.invCovariance == mat(2, 2, {kLargest, 0, 0, kLargest}));
}

TEST(qmSampleAcc, EmptyAccumulatorAlertsAndLeavesTheModel) {
    qmSampleAcc acc(2);
    acc.setZero();
    qmGaussian g(vec({5, 6}), mat(2, 2, {2, 0, 0, 2}));
    testing::internal::CaptureStderr();
    acc.getGaussian(g);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmSampleAccRef: ALERT: getGaussian: no Gaussian to get (aborted)\n");
    EXPECT_EQ(g.state, 0u);
    EXPECT_TRUE(g.mean == vec({5, 6}));
    EXPECT_TRUE(g.covariance == mat(2, 2, {2, 0, 0, 2}));

    qmGaussianInv gi(vec({5, 6}), mat(2, 2, {2, 0, 0, 2}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(acc.getGaussianInv(gi), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "qmSampleAccRef: ALERT: getGaussianInv: no Gaussian to get (aborted)\n");
    EXPECT_TRUE(gi.invCovariance == mat(2, 2, {2, 0, 0, 2}));
}

// Random 3-D samples against the double-precision biased estimate.
TEST(qmSampleAcc, RandomSamplesMatchTheClosedForm) {
    std::mt19937 rng(7);
    std::normal_distribution<double> nd(0, 1);
    for (int trial = 0; trial < 5; ++trial) {
        const int count = 50 + 30 * trial;
        Eigen::MatrixXd x(count, 3);
        qmSampleAcc acc(3);
        acc.setZero();
        for (int i = 0; i < count; ++i) {
            const real a = static_cast<real>(nd(rng)), b = static_cast<real>(nd(rng));
            const real c = static_cast<real>(nd(rng));
            const qmVector s = vec({10 + 2 * a, -5 + a + b, 3 * c});
            // x takes the samples after rounding to real, so both estimates start from the same
            // values and differ by their arithmetic alone.
            for (int e = 0; e < 3; ++e) x(i, e) = s[e];
            acc.addSample(s);
        }
        const Eigen::RowVector3d mu = x.colwise().mean();
        const Eigen::MatrixXd centred = x.rowwise() - mu;
        const Eigen::Matrix3d cov = centred.transpose() * centred / count;

        qmGaussian g(3);
        acc.getGaussian(g);
        qmGaussianInv gi(3);
        ASSERT_EQ(acc.getGaussianInv(gi), 0);
        const Eigen::Matrix3d inv = cov.inverse();
        SCOPED_TRACE(trial);
        for (int r = 0; r < 3; ++r) {
            // The last argument widens the tolerance: for float and a mean near 10 it is 2e-5 *
            // (10 + 100) = 2.2e-3.
            expectNear(mu[r], g.mean[r], 100);
            expectNear(mu[r], gi.mean[r], 100);
            for (int c = 0; c < 3; ++c) {
                // Q / N - mu mu^T cancels: the error follows |mu|^2, not the result.
                expectNear(cov(r, c), g.covariance(r, c), 1e3);
                expectNear(inv(r, c), gi.invCovariance(r, c), 1e3);
            }
        }
    }
}

TEST(qmSampleAcc, MergeWeighsTheOtherByItsShare) {
    qmSampleAcc a = fed2({{4, 8}});
    qmSampleAcc b = fed2({{0, 0}, {0, 4}, {8, 0}});
    // b holds 3 of the 4 samples, so its share is 0.75. The weights apply to the sums as they
    // stand, not to the means. Quarters are exact in binary, so == can be used.
    a.setMerge(b);
    EXPECT_EQ(a.sampleCount, 1u);  // the count is kept
    // 0.25 (4, 8) + 0.75 (8, 4)
    EXPECT_TRUE(a.sampleSum == vec({7, 5}));
    // 0.25 [[16, 32], [32, 64]] + 0.75 [[64, 0], [0, 16]]
    EXPECT_TRUE(a.sampleSumSquares == mat(2, 2, {52, 8, 8, 28}));
}

TEST(qmSampleAcc, MergingTwoEmptyAccumulatorsKeepsTheSums) {
    qmSampleAcc a(2), b(2);
    a.setZero();
    b.setZero();
    // A share taken as 0 / (0 + 0) would be NaN and spoil the sums.
    a.setMerge(b);
    EXPECT_TRUE(a.sampleSum == vec({0, 0}));
    EXPECT_TRUE(a.sampleSumSquares == mat(2, 2, {0, 0, 0, 0}));
}

TEST(qmSampleAcc, ElementSummaries) {
    // Elements 1, 3 and 5, 7: mean 4, mean square 21, std sqrt(5).
    qmSampleAcc acc = fed2({{1, 3}, {5, 7}});
    // All four elements are pooled: the sums 6 + 10 give 16 / 4 = 4, the diagonal 26 + 58 gives 84
    // / 4 = 21, and 21 - 4 * 4 = 5.
    expectNear(4, acc.getMeanElement());
    expectNear(std::sqrt(21.0), acc.getRMSElement());
    expectNear(std::sqrt(5.0), acc.getSTDElement());
}

TEST(qmSampleAcc, SetAttachesAndShares) {
    // Dimension 2 needs 2 + 2 * 2 = 6 places, the sum first and then the matrix.
    real store[6] = {9, 9, 9, 9, 9, 9};
    qmSampleAccRef ref;
    ref.sampleCount = 3;
    ref.set(2, store);
    EXPECT_EQ(ref.sampleCount, 0u);
    EXPECT_EQ(ref.sampleSum.array, store);
    EXPECT_EQ(ref.sampleSumSquares.array, store + 2);
    EXPECT_EQ(store[0], 9);  // not cleared

    ref.setZero();
    ref.addSample(vec({1, 2}));
    qmSampleAccRef shared;
    shared.set(ref);
    EXPECT_EQ(shared.sampleCount, 1u);
    EXPECT_EQ(shared.sampleSum.array, store);
    EXPECT_EQ(store[5], 4);
}

TEST(qmSampleAcc, OwningStoreIsKeptForTheSameDimension) {
    qmSampleAcc acc(2);
    real* store = acc.allocArray;
    acc.setZero();
    acc.addSample(vec({1, 1}));
    acc.set(2);
    EXPECT_EQ(acc.allocArray, store);
    EXPECT_EQ(acc.sampleCount, 0u);
    EXPECT_EQ(acc.sampleSum[0], 1);  // values are not cleared
    acc.set(3);
    EXPECT_EQ(acc.sampleSum.elementCount, 3);
    EXPECT_EQ(acc.sampleSumSquares.getWidth(), 3);
    EXPECT_EQ(acc.sampleSum.array, acc.allocArray);

    // A copy gets an array of its own and its sum points into that one, so the two owners never
    // hold the same allocation.
    qmSampleAcc copy(acc);
    EXPECT_NE(copy.allocArray, acc.allocArray);
    EXPECT_EQ(copy.sampleSum.array, copy.allocArray);
}

// What a blob does every frame: refill its spatial accumulator and read it.
TEST(qmSampleAcc, PerFrameUseAllocatesNothingOnceWarm) {
    qmSampleAcc acc(2);
    qmGaussian g(2);
    qmGaussianInv gi(2);
    auto frame = [&] {
        acc.setZero();
        for (int i = 0; i < 200; ++i)
            acc.addSample(vec({static_cast<real>(i % 17), static_cast<real>(i % 5)}));
        acc.getGaussian(g);
        acc.getGaussianInv(gi);
    };
    frame();
    // Built before counting starts, because vec() goes through a std::vector and allocates. The
    // counted loop overwrites the elements instead of calling the lambda, which builds a new
    // vector for each sample.
    qmVector sample = vec({0, 0});
    tl::AllocCount::Scope scope;
    acc.setZero();
    for (int i = 0; i < 200; ++i) {
        sample[0] = static_cast<real>(i % 17);
        sample[1] = static_cast<real>(i % 5);
        acc.addSample(sample);
    }
    acc.getGaussian(g);
    acc.getGaussianInv(gi);
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(g.state, 0u);
}

using qmSampleAccDeathTest = qmtest::DeathTest;

TEST_F(qmSampleAccDeathTest, SummariesOfNothingStop) {
    qmSampleAcc acc(2);
    acc.setZero();
    // Each call dies in its own child process, so acc in the parent is untouched and serves all
    // three. The text is a pattern sought in the child's error output.
    EXPECT_DEATH(acc.getMeanElement(), "sampleCount > 0");
    EXPECT_DEATH(acc.getRMSElement(), "sampleCount > 0");
    EXPECT_DEATH(acc.getSTDElement(), "sampleCount > 0");
}

TEST_F(qmSampleAccDeathTest, SampleOfTheWrongLengthStops) {
    qmSampleAcc acc(2);
    acc.setZero();
    EXPECT_DEATH(acc.addSample(vec({1, 2, 3})), "elementCount == op.elementCount");
}
