/*
 * Checks both forms of a Gaussian, the one holding a covariance and the one holding its inverse,
 * and the conversions between them. Models are built from small literal or seeded random data,
 * queried, and compared with a double-precision closed form, with hand-computed values or, for
 * degenerate models, with exact limits. Much hangs on the state field: 0 is a valid model, 1 a
 * degenerate one, 2 one that was given storage but never declared valid. Further tests cover who
 * owns the storage, the stream and print formats, allocation counts once scratch is warm, and the
 * assertions on mismatched sizes.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qmStatistics/qmGaussian.h"
#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmStatistics.h"
#include "qmStatistics/tests/qmStatTestUtil.h"
#include "testsupport/AllocCount.h"

using qmtest::expectNear;
using qmtest::mat;
using qmtest::vec;

namespace {

constexpr real kLargest = std::numeric_limits<real>::max();
// Degenerate models answer with finite limits instead of infinities, so the tests can compare
// exactly. It has to be lowest(): min() of a floating type is the smallest positive normal number.
constexpr real kMostNegative = std::numeric_limits<real>::lowest();
const double kLn2Pi = std::log(2 * M_PI);

// Captures what one call writes on standard error.
std::string stderrOf(const std::function<void()>& f) {
    // gtest allows one stderr capture at a time, so calls of stderrOf must not nest, and f must
    // return normally for the capture to be ended below.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

qmMatrix identity3() { return mat(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}); }

}  // namespace

TEST(qmGaussianInv, IdentityModelDistancesAndLikelihoods) {
    qmGaussianInv g(vec({0, 0, 0}), identity3());
    ASSERT_EQ(g.state, 0u);
    const qmVector v = vec({1, 2, 2});
    const qmVector zero = vec({0, 0, 0});
    std::string err = stderrOf([&] {
        // 1 + 4 + 4 = 9 and its root 3 are exact in floating point, hence EXPECT_EQ.
        EXPECT_EQ(g.getMahalanobisSquare(v), real(9));
        EXPECT_EQ(g.getMahalanobis(v), real(3));
        // At the mean the distance is 0 and ln|S| = 0, which leaves -3/2 ln 2pi = -2.7568; its
        // exponential is 0.063494.
        expectNear(-1.5 * kLn2Pi, g.getLogLikelihood(zero));
        EXPECT_NEAR(-2.7568, g.getLogLikelihood(zero), 5e-5);
        EXPECT_NEAR(0.063494, g.getLikelihood(zero), 5e-7);
        expectNear(std::exp(-0.5 * (3 * kLn2Pi + 9)), g.getLikelihood(v));
    });
    EXPECT_EQ(err, "");
}

TEST(qmGaussian, MinDetIsTheValidityLimit) {
    EXPECT_EQ(qmGaussianRef::MinDet, real(1e-30));
    EXPECT_EQ(qmGaussianInvRef::MinDet, real(1e-30));
}

// Both forms of random models against a double-precision closed form:
//   m2 = d^T S^-1 d,  ln p = -1/2 (n ln 2pi + ln|S| + m2).
class qmGaussianNumerics : public ::testing::TestWithParam<int> {};

TEST_P(qmGaussianNumerics, BothFormsMatchTheClosedForm) {
    const int n = GetParam();
    std::mt19937 rng(42 + n);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        // Assigning to a MatrixXd evaluates the expression once. Kept as an expression, it would
        // draw new random numbers at each read.
        Eigen::MatrixXd a = Eigen::MatrixXd::NullaryExpr(n, n, [&] { return u(rng); });
        Eigen::MatrixXd cov = a * a.transpose() + 0.5 * Eigen::MatrixXd::Identity(n, n);
        Eigen::VectorXd mu = Eigen::VectorXd::NullaryExpr(n, [&] { return 3 * u(rng); });
        Eigen::VectorXd x = Eigen::VectorXd::NullaryExpr(n, [&] { return 3 * u(rng); });
        Eigen::MatrixXd inv = cov.inverse();

        qmVector mean(n), v(n);
        qmMatrix covM(n, n), invM(n, n);
        for (int i = 0; i < n; ++i) {
            mean[i] = static_cast<real>(mu[i]);
            v[i] = static_cast<real>(x[i]);
            for (int j = 0; j < n; ++j) {
                covM(i, j) = static_cast<real>(cov(i, j));
                invM(i, j) = static_cast<real>(inv(i, j));
            }
        }
        // The oracle works from the rounded inputs, so only the arithmetic differs.
        for (int i = 0; i < n; ++i) {
            mu[i] = mean[i];
            x[i] = v[i];
            for (int j = 0; j < n; ++j) cov(i, j) = covM(i, j);
        }
        // Recomputed from the rounded covariance. invM still holds the rounded inverse of the
        // unrounded one, so the inverse form sees a slightly different matrix than the oracle.
        inv = cov.inverse();
        const Eigen::VectorXd d = x - mu;
        const double m2 = d.dot(inv * d);
        const double logp = -0.5 * (n * kLn2Pi + std::log(cov.determinant()) + m2);

        qmGaussian g(mean, covM);
        qmGaussianInv gi(mean, invM);
        ASSERT_EQ(g.state, 0u);
        ASSERT_EQ(gi.state, 0u);
        SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
        // The inverse form gets S^-1 rounded to real: allow for that rounding.
        const double scale = 10;
        expectNear(m2, g.getMahalanobisSquare(v), scale);
        expectNear(m2, gi.getMahalanobisSquare(v), scale);
        expectNear(std::sqrt(m2), g.getMahalanobis(v), scale);
        expectNear(std::sqrt(m2), gi.getMahalanobis(v), scale);
        expectNear(logp, g.getLogLikelihood(v), scale);
        expectNear(logp, gi.getLogLikelihood(v), scale);
        // An error e in ln p changes p by about p * e, so the scale is multiplied by p.
        expectNear(std::exp(logp), g.getLikelihood(v), scale * std::exp(logp));
        expectNear(std::exp(logp), gi.getLikelihood(v), scale * std::exp(logp));
    }
}

// 1 x 1 to 3 x 3 take the closed-form determinants, 4 x 4 the eigenvalues.
INSTANTIATE_TEST_SUITE_P(Dimensions, qmGaussianNumerics, ::testing::Values(1, 2, 3, 4));

TEST(qmGaussianInv, DegenerateInverseIsAnUnboundedSpread) {
    // The determinant is 1e-31, just under MinDet = 1e-30, although the matrix is not zero.
    qmGaussianInv g(vec({1, 2, 3}), mat(3, 3, {1e-31f, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(g.state, 1u);
    const qmVector far = vec({100, -50, 7});
    std::string err = stderrOf([&] {
        // The mean and a far point must give the same answers: distance 0 and density 0
        // everywhere. The explicit qmVectorRef gives both list elements one type, which the braced
        // list needs to be deduced.
        for (const qmVectorRef& v : {g.mean, qmVectorRef(far)}) {
            EXPECT_EQ(g.getMahalanobisSquare(v), 0);
            EXPECT_EQ(g.getMahalanobis(v), 0);
            EXPECT_EQ(g.getLikelihood(v), 0);
            EXPECT_EQ(g.getLogLikelihood(v), kMostNegative);
        }
    });
    EXPECT_EQ(err, "");
}

TEST(qmGaussian, DegenerateCovarianceIsAPointMass) {
    qmGaussian g(vec({1, 2, 3}), mat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g.state, 1u);
    const qmVector atMean = vec({1, 2, 3});
    // Off the mean by 0.5 in a single component, which must be enough for the largest distance.
    const qmVector off = vec({1, 2, 3.5});
    std::string err = stderrOf([&] {
        EXPECT_EQ(g.getMahalanobisSquare(atMean), 0);
        EXPECT_EQ(g.getMahalanobisSquare(off), kLargest);
        EXPECT_EQ(g.getMahalanobis(atMean), 0);
        EXPECT_EQ(g.getMahalanobis(off), kLargest);
        EXPECT_EQ(g.getLikelihood(atMean), kLargest);
        EXPECT_EQ(g.getLikelihood(off), 0);
        EXPECT_EQ(g.getLogLikelihood(atMean), kLargest);
        EXPECT_EQ(g.getLogLikelihood(off), kMostNegative);
    });
    EXPECT_EQ(err, "");
}

TEST(qmGaussian, StateFollowsTheDeterminant) {
    struct Case {
        const char* name;
        std::vector<real> m;
        unsigned state;
    };
    // Both forms apply the same limit to whichever matrix they store. The diagonal cases give
    // 1e-14 * 1e-15 = 1e-29, above 1e-30, and 1e-16 * 1e-15 = 1e-31, below it. The last gives 1 -
    // 4 = -3: a negative determinant counts as degenerate whatever its size.
    const std::vector<Case> cases = {
        {"identity", {1, 0, 0, 1}, 0},
        {"det just above MinDet", {1e-14f, 0, 0, 1e-15f}, 0},
        {"det below MinDet", {1e-16f, 0, 0, 1e-15f}, 1},
        {"zero", {0, 0, 0, 0}, 1},
        {"negative det", {1, 2, 2, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A view on the case's own four reals, not a copy. The const_cast is there because the
        // view takes a writable pointer.
        const qmMatrixRef m(2, 2, const_cast<real*>(c.m.data()));
        qmGaussian g(2);
        qmGaussianInv gi(2);
        g.mean.setConst(5);
        gi.mean.setConst(5);
        g.setCovariance(m);
        gi.setInvCovariance(m);
        EXPECT_EQ(g.state, c.state);
        EXPECT_EQ(gi.state, c.state);
        // The matrix is stored even when it makes the model degenerate.
        EXPECT_TRUE(g.covariance == m);
        EXPECT_TRUE(gi.invCovariance == m);
        EXPECT_EQ(g.mean[0], 5);  // the mean is not touched
        EXPECT_EQ(gi.mean[1], 5);
    }
}

// An uninitialised model alerts once per query, then computes with the
// values in its storage; the likelihood does not alert.
struct UninitCase {
    const char* query;
    std::function<real(const qmGaussianRef&, const qmVectorRef&)> cov;
    std::function<real(const qmGaussianInvRef&, const qmVectorRef&)> inv;
    const char* message;  // empty: no alert
};

TEST(qmGaussian, UninitialisedQueriesAlertOnceAndStillCompute) {
    // The last case expects the name getMahalanobis in its message: that is the name under which
    // getLogLikelihood alerts.
    const std::vector<UninitCase> cases = {
        {"getMahalanobisSquare",
         [](const qmGaussianRef& g, const qmVectorRef& v) { return g.getMahalanobisSquare(v); },
         [](const qmGaussianInvRef& g, const qmVectorRef& v) { return g.getMahalanobisSquare(v); },
         "getMahalanobisSquare: object is not initialized"},
        {"getMahalanobis",
         [](const qmGaussianRef& g, const qmVectorRef& v) { return g.getMahalanobis(v); },
         [](const qmGaussianInvRef& g, const qmVectorRef& v) { return g.getMahalanobis(v); },
         "getMahalanobis: object is not initialized"},
        {"getLikelihood",
         [](const qmGaussianRef& g, const qmVectorRef& v) { return g.getLikelihood(v); },
         [](const qmGaussianInvRef& g, const qmVectorRef& v) { return g.getLikelihood(v); }, ""},
        {"getLogLikelihood",
         [](const qmGaussianRef& g, const qmVectorRef& v) { return g.getLogLikelihood(v); },
         [](const qmGaussianInvRef& g, const qmVectorRef& v) { return g.getLogLikelihood(v); },
         "getMahalanobis: object is not initialized"},
    };
    // Mean 0 and the identity: the same numbers in both forms.
    real store[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    real invStore[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    qmGaussianRef g;
    qmGaussianInvRef gi;
    g.set(3, store);
    gi.set(3, invStore);
    // set() attached the arrays but left the state at 2, so the numbers are usable while the model
    // still counts as uninitialised.
    ASSERT_EQ(g.state, 2u);
    ASSERT_EQ(gi.state, 2u);
    qmGaussianInv valid(vec({0, 0, 0}), identity3());
    const qmVector v = vec({1, 2, 2});
    for (const UninitCase& c : cases) {
        SCOPED_TRACE(c.query);
        // The reference is a valid model with the same numbers, for example 9 for the squared
        // distance of (1, 2, 2). It must be matched exactly.
        const real expected = c.inv(valid, v);
        real got = 0;
        // The whole captured text is compared, so a second alert from the same query would fail
        // the test.
        std::string line = *c.message ? std::string(c.message) + "\n" : "";
        EXPECT_EQ(stderrOf([&] { got = c.cov(g, v); }),
                  *c.message ? "qmGaussianRef: ALERT: " + line : "");
        EXPECT_EQ(got, expected);
        EXPECT_EQ(stderrOf([&] { got = c.inv(gi, v); }),
                  *c.message ? "qmGaussianInvRef: ALERT: " + line : "");
        EXPECT_EQ(got, expected);
    }
    // A query must not promote the model to valid; otherwise later queries on it would stop
    // alerting.
    EXPECT_EQ(g.state, 2u);
}

TEST(qmGaussian, DefaultModelIsUninitialisedAndEmpty) {
    qmGaussianRef g;
    qmGaussianInv gi;
    EXPECT_EQ(g.state, 2u);
    EXPECT_EQ(g.mean.elementCount, 0);
    EXPECT_EQ(g.covariance.elementCount, 0);
    EXPECT_EQ(gi.state, 2u);
    EXPECT_EQ(gi.allocArray, nullptr);
    EXPECT_EQ(gi.invCovariance.array, nullptr);
}

TEST(qmGaussian, SetAttachesWithoutCopying) {
    real store[6] = {1, 2, 3, 4, 5, 6};
    qmGaussianRef g;
    // The default state is already 2, so it is changed first to prove that set() itself resets it.
    g.state = 0;
    g.set(2, store);
    EXPECT_EQ(g.state, 2u);
    EXPECT_EQ(g.mean.array, store);
    EXPECT_EQ(g.covariance.array, store + 2);
    EXPECT_EQ(g.covariance.getHeight(), 2);
    EXPECT_EQ(g.covariance.getWidth(), 2);
    // The matrix starts at index 2 and is stored by rows, so element (1, 1) is at 2 + 1 * 2 + 1 =
    // 5.
    store[5] = 60;
    EXPECT_EQ(g.covariance(1, 1), 60);
}

TEST(qmGaussian, SetSharesAndCopyDuplicates) {
    qmGaussian src(vec({1, 2}), mat(2, 2, {2, 0, 0, 3}));
    qmGaussianRef shared;
    shared.set(src);
    EXPECT_EQ(shared.state, 0u);
    EXPECT_EQ(shared.mean.array, src.mean.array);
    EXPECT_EQ(shared.covariance.array, src.covariance.array);

    // copy() needs a target that already has the source's dimension; it asserts otherwise.
    qmGaussian dup(2);
    dup.copy(src);
    EXPECT_EQ(dup.state, 0u);
    EXPECT_NE(dup.mean.array, src.mean.array);
    EXPECT_TRUE(dup.mean == src.mean);
    EXPECT_TRUE(dup.covariance == src.covariance);
    // Writing to the source afterwards tells the two apart: the shared view sees 7, the copy keeps
    // 2.
    src.covariance(0, 0) = 7;
    EXPECT_EQ(shared.covariance(0, 0), 7);
    EXPECT_EQ(dup.covariance(0, 0), 2);
}

TEST(qmGaussianInv, OwningSetKeepsTheStoreForTheSameDimension) {
    qmGaussianInv g(vec({1, 2, 3}), identity3());
    real* store = g.allocArray;
    EXPECT_EQ(g.mean.array, store);
    EXPECT_EQ(g.invCovariance.array, store + 3);

    {
        tl::AllocCount::Scope scope;
        g.set(3);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(g.allocArray, store);
    EXPECT_EQ(g.state, 2u);
    EXPECT_EQ(g.mean[2], 3);  // values stay, only the state changes

    // With dimension 2 the matrix starts at offset 2 instead of 3. The checks use the current
    // allocArray, since a change of dimension may replace the old block.
    g.set(vec({1, 2}), mat(2, 2, {4, 0, 0, 4}));
    EXPECT_EQ(g.state, 0u);
    EXPECT_EQ(g.mean.elementCount, 2);
    EXPECT_EQ(g.invCovariance.elementCount, 4);
    EXPECT_EQ(g.mean.array, g.allocArray);
    EXPECT_EQ(g.invCovariance.array, g.allocArray + 2);
}

TEST(qmGaussian, OwningCopiesAreDeep) {
    qmGaussian a(vec({1, 2}), mat(2, 2, {2, 1, 1, 2}));
    qmGaussian b(a);
    qmGaussian c;
    c = a;
    for (const qmGaussian* g : {&b, &c}) {
        EXPECT_NE(g->allocArray, a.allocArray);
        // The views must point into the copy's own block. Views copied as they are would still
        // refer to a's storage and dangle once a is gone.
        EXPECT_EQ(g->mean.array, g->allocArray);
        EXPECT_TRUE(g->mean == a.mean);
        EXPECT_TRUE(g->covariance == a.covariance);
        EXPECT_EQ(g->state, a.state);
    }
}

TEST(qmGaussian, WriteThenReadMovesMeanAndMatrix) {
    qmGaussian src(vec({1, 2}), mat(2, 2, {2, 0.5f, 0.5f, 3}));
    std::stringstream ss;
    src.write(ss);
    // Two mean elements and four matrix elements: neither the state nor the dimension is written,
    // so the reader must be sized beforehand.
    EXPECT_EQ(ss.str().size(), 6 * sizeof(real));

    qmGaussian dst(2);
    dst.read(ss);
    EXPECT_EQ(dst.state, 2u);  // read leaves the state alone
    EXPECT_TRUE(dst.mean == src.mean);
    EXPECT_TRUE(dst.covariance == src.covariance);

    qmGaussianInv inv(vec({1, 2}), mat(2, 2, {2, 0.5f, 0.5f, 3}));
    std::stringstream si;
    inv.write(si);
    // The streams are identical, so nothing in the data tells which form was written; the reader
    // has to know. str() returns the full buffer even though read() has already consumed ss.
    EXPECT_EQ(si.str(), ss.str());
}

TEST(qmGaussian, PrintPrettyLines) {
    qmGaussian g(vec({1, 2.5f}), mat(2, 2, {1, 0, 0, 4}));
    std::ostringstream os;
    EXPECT_EQ(&g.printPretty(os, const_cast<char*>(";")), &os);
    // The separator follows each matrix row, the last one included. With a null separator, as
    // below, the rows run together with spaces only.
    EXPECT_EQ(os.str(), "state= 0\nm=  1 2.5\ncov=  1 0; 0 4;\n");

    qmGaussianInv gi(vec({1, 2.5f}), mat(2, 2, {1, 0, 0, 4}));
    // Set by hand: the determinant is 4, so this shows that the stored state is printed as it is,
    // not derived again.
    gi.state = 1;
    std::ostringstream oi;
    gi.printPretty(oi, nullptr);
    EXPECT_EQ(oi.str(), "state= 1\nm=  1 2.5\ninvcov=  1 0 0 4\n");
}

TEST(qmGaussian, AlertFormat) {
    std::ostringstream a, b;
    EXPECT_EQ(&qmGaussianRef::alert(a, const_cast<char*>("x")), &a);
    qmGaussianInvRef::alert(b, const_cast<char*>("y"));
    EXPECT_EQ(a.str(), "qmGaussianRef: ALERT: x\n");
    EXPECT_EQ(b.str(), "qmGaussianInvRef: ALERT: y\n");
}

TEST(qmStatisticsInvert, InvertsBothWaysAndBack) {
    qmGaussian g(vec({1, -2}), mat(2, 2, {4, 1, 1, 2}));
    qmGaussianInv gi(2);
    ASSERT_EQ(qmStatistics::invert(g, gi), 0);
    EXPECT_EQ(gi.state, 0u);
    EXPECT_TRUE(gi.mean == g.mean);
    // [[4, 1], [1, 2]]^-1 = [[2, -1], [-1, 4]] / 7
    expectNear(2.0 / 7, gi.invCovariance(0, 0));
    expectNear(-1.0 / 7, gi.invCovariance(0, 1));
    expectNear(4.0 / 7, gi.invCovariance(1, 1));
    // d = (2, 2), and the inverse times d is (2, 6) / 7, so both forms should give (4 + 12) / 7 =
    // 16/7.
    const qmVector v = vec({3, 0});
    expectNear(g.getMahalanobisSquare(v), gi.getMahalanobisSquare(v));
    expectNear(g.getLogLikelihood(v), gi.getLogLikelihood(v));

    qmGaussian back(2);
    ASSERT_EQ(qmStatistics::invert(gi, back), 0);
    EXPECT_EQ(back.state, 0u);
    for (int i = 0; i < 4; ++i) expectNear(g.covariance.array[i], back.covariance.array[i]);
}

TEST(qmStatisticsInvert, DegenerateSourceLeavesTheTargetAlone) {
    // The determinant is 1 * 1 - 1 * 1 = 0, so the state is 1 and invert() returns before it tries
    // the inversion.
    qmGaussian flat(vec({1, 2}), mat(2, 2, {1, 1, 1, 1}));
    ASSERT_EQ(flat.state, 1u);
    qmGaussianInv target(vec({5, 6}), mat(2, 2, {2, 0, 0, 2}));
    EXPECT_EQ(qmStatistics::invert(flat, target), 1);
    EXPECT_EQ(target.state, 0u);
    EXPECT_TRUE(target.mean == vec({5, 6}));
    EXPECT_TRUE(target.invCovariance == mat(2, 2, {2, 0, 0, 2}));

    qmGaussianInv flatInv(vec({1, 2}), mat(2, 2, {0, 0, 0, 0}));
    qmGaussian other(vec({5, 6}), mat(2, 2, {2, 0, 0, 2}));
    EXPECT_EQ(qmStatistics::invert(flatInv, other), 1);
    EXPECT_TRUE(other.covariance == mat(2, 2, {2, 0, 0, 2}));
}

// A valid covariance (determinant 1e15) whose first column is below the LU
// pivot limit: the inversion fails, and the model must not be handed on as
// its own inverse.
TEST(qmStatisticsInvert, FailedInversionIsReportedNotPassedOn) {
    qmGaussian g(vec({0, 0, 0}), mat(3, 3, {1e-15f, 0, 0, 0, 1e15f, 0, 0, 0, 1e15f}));
    ASSERT_EQ(g.state, 0u);
    qmGaussianInv target(vec({5, 6, 7}), identity3());
    EXPECT_EQ(qmStatistics::invert(g, target), 1);
    // invert() copies the mean only after the inversion has succeeded; copying earlier would leave
    // the new mean beside the old matrix.
    EXPECT_TRUE(target.mean == vec({5, 6, 7}));
    EXPECT_TRUE(target.invCovariance == identity3());
}

// Singular only in the last pivot: reported, not passed on as inf and NaN.
// An uninitialised source is inverted as it stands.
TEST(qmStatisticsInvert, NonFiniteInverseIsReportedNotPassedOn) {
    // The elements are written directly so that the state stays 2. setCovariance() would find
    // determinant 0 and set state 1, and invert() would return before reaching the inversion this
    // test is about. Elimination leaves 1 - 1 * 1 = 0 as the last pivot.
    qmGaussian g(2);
    g.mean.setConst(0);
    g.covariance.setConst(1);
    ASSERT_EQ(g.state, 2u);
    qmGaussianInv target(vec({5, 6}), mat(2, 2, {2, 0, 0, 2}));
    EXPECT_EQ(qmStatistics::invert(g, target), 1);
    EXPECT_TRUE(target.mean == vec({5, 6}));
    EXPECT_TRUE(target.invCovariance == mat(2, 2, {2, 0, 0, 2}));
}

TEST(qmStatisticsInvert, TargetStateComesFromTheInverse) {
    // A wide spread inverts to a determinant of 1e-33: valid source,
    // degenerate target.
    qmGaussian wide(vec({0, 0, 0}), mat(3, 3, {1e11f, 0, 0, 0, 1e11f, 0, 0, 0, 1e11f}));
    ASSERT_EQ(wide.state, 0u);
    qmGaussianInv gi(3);
    // The result 0 only says that the inverse was computed. Whether the target is usable is told
    // by its state, which a caller has to check as well.
    EXPECT_EQ(qmStatistics::invert(wide, gi), 0);
    EXPECT_EQ(gi.state, 1u);
}

// The distance is d . (M d) summed exactly as the vector operations sum it.
TEST(qmGaussianInv, DistanceEqualsTheVectorOperationsToTheBit) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-50, 50);
    for (int n : {1, 2, 3, 4}) {
        for (int trial = 0; trial < 50; ++trial) {
            qmVector mean(n), v(n), d(n), md(n);
            qmMatrix m(n, n);
            for (int i = 0; i < n; ++i) {
                mean[i] = u(rng);
                v[i] = u(rng);
                // The matrix is deliberately not symmetric: a shortcut that reads one triangle and
                // doubles it would give another result.
                for (int j = 0; j < n; ++j) m(i, j) = u(rng) / 100;
            }
            qmGaussianInv g(n);
            g.mean.copy(mean);
            g.invCovariance.copy(m);
            // The state is set by hand because setInvCovariance() would derive it from the
            // determinant. A random matrix can have a negative one, and a degenerate model answers
            // 0 without computing the sum.
            g.state = 0;
            d.setSubtract(v, mean);
            md.setMultiply(m, d);
            EXPECT_EQ(g.getMahalanobisSquare(v), d.getInnerProduct(md)) << "n=" << n;
        }
    }
}

TEST(qmGaussianInv, PerPixelTestAllocatesNothing) {
    qmGaussianInv g(vec({100, 120, 130}),
                    mat(3, 3, {0.02f, 0.001f, 0, 0.001f, 0.05f, 0, 0, 0, 0.05f}));
    qmVector yuv = vec({0, 0, 0});
    real sum = 0;
    // Opened after the model and the vector have their storage. The loop then changes yuv in
    // place, as a new vector per pass would add the test's own allocations to the count.
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 1000; ++i) {
        yuv[0] = static_cast<real>(i % 256);
        sum += g.getMahalanobisSquare(yuv);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(sum, 0);
}

TEST(qmGaussian, SpatialQueriesAllocateNothingOnceWarm) {
    qmGaussian g(vec({160, 120}), mat(2, 2, {400, 30, 30, 900}));
    qmGaussianInv gi(2);
    const qmVector p = vec({170, 100});
    // These first calls let static scratch reach dimension 2 before counting starts. The inverse
    // in qmStatistics::invert, for one, is re-sized only when the dimension changes.
    g.getMahalanobisSquare(p);
    qmStatistics::invert(g, gi);
    tl::AllocCount::Scope scope;
    for (int i = 0; i < 10; ++i) {
        g.getMahalanobisSquare(p);
        g.getLogLikelihood(p);
        qmStatistics::invert(g, gi);
    }
    EXPECT_EQ(scope.count(), 0u);
}

using qmGaussianDeathTest = qmtest::DeathTest;

TEST_F(qmGaussianDeathTest, SizeMismatchesStop) {
    qmGaussian two(vec({1, 2}), mat(2, 2, {1, 0, 0, 1}));
    qmGaussian three(vec({1, 2, 3}), identity3());
    // The patterns are the text of the failed assertions. Each statement runs in a child process,
    // so two is still intact for the next check.
    EXPECT_DEATH(two.copy(three), "elementCount && elementCount == vr.elementCount");
    // The mean fits and only the matrix does not, so it is the matrix copy that must stop.
    EXPECT_DEATH(two.set(vec({1, 2}), identity3()),
                 "elementCount && elementCount == mr.elementCount");
    EXPECT_DEATH(two.getMahalanobisSquare(vec({1, 2, 3})), "Assertion");
}
