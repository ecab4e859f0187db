/*
 * Checks the two estimators on small linear problems whose answers follow by hand or from Eigen's
 * own solvers. LinearFunction supplies the residual, its constant Jacobian and the state update,
 * and counts the calls so that a test can tell how far an estimator went. Each estimator test
 * binds with init before it changes settings, because init puts defaults back, then sets the start
 * and calls estimate. The counters and x carry over when a test calls estimate again.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noErrorFunction.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"
#include "qmNonlinearOptimize/noYakkaYakka.h"
#include "testsupport/AllocCount.h"

using namespace tl::testing;

namespace {

// r(x) = M x - b, counting the calls of each operation.
class LinearFunction : public noErrorFunction {
  public:
    // State and free parameters have the same length here, the columns of M, since add is plain
    // vector addition.
    LinearFunction(const Eigen::MatrixXd& M, const Eigen::VectorXd& b) : M_(toQm(M)), b_(toQm(b)) {
        init(int(M.rows()), int(M.cols()), int(M.cols()));
    }
    qmVectorRef& operator()(const qmVectorRef& x) override {
        evaluations++;
        errorVector.setMultiply(M_, x);
        errorVector.setSubtractEq(b_);
        return errorVector;
    }
    // The point is ignored because the Jacobian of M x - b is M everywhere, which is why one
    // undamped step can reach the minimum.
    qmMatrixRef& jacobian(const qmVectorRef&) override {
        jacobians++;
        jacobianMatrix.copy(M_);
        return jacobianMatrix;
    }
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override {
        adds++;
        stateVector.setAdd(x, dx);
        return stateVector;
    }
    // Nothing resets these, so after a second estimate they hold the totals of both runs.
    int evaluations = 0, jacobians = 0, adds = 0;

  private:
    qmMatrix M_;
    qmVector b_;
};

// A 5 x 3 problem of full column rank.
struct LinearProblem {
    Eigen::MatrixXd M = Eigen::MatrixXd(5, 3);
    Eigen::VectorXd b = Eigen::VectorXd(5);
    LinearProblem() {
        M << 2, 0.5, 0, 1, 3, -1, 0, 1, 4, 1, 1, 1, -2, 0.3, 0.7;
        b << 1, -2, 0.5, 3, 1;
    }
    // QR on M itself gives a reference that does not pass through the normal equations.
    Eigen::VectorXd leastSquares() const { return M.colPivHouseholderQr().solve(b); }
};

// x must already have been sized by init; elements beyond the list keep their values.
void setStart(qmVectorRef& x, std::initializer_list<double> v) {
    int i = 0;
    for (double e : v) x[i++] = e;
}

}  // namespace

TEST(noErrorFunction, InitSizesTheThreeMembers) {
    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    // Three different sizes, so a mix-up shows: the Jacobian's width must follow the free count 3,
    // not the state length 4.
    f.init(7, 4, 3);
    EXPECT_EQ(f.errorVector.getLength(), 7);
    EXPECT_EQ(f.stateVector.getLength(), 4);
    EXPECT_EQ(f.jacobianMatrix.getHeight(), 7);
    EXPECT_EQ(f.jacobianMatrix.getWidth(), 3);
}

TEST(noIterativeReweightedLeastSquares, ConstructionAndInit) {
    noIterativeReweightedLeastSquares irls;
    EXPECT_EQ(irls.errorFunction, nullptr);
    EXPECT_EQ(irls.absTolerance, 0.001);
    EXPECT_EQ(irls.maxIterations, 1000);

    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    // The default is static and shared by every test in the process, so it is put back right after
    // init, before any expectation. The 5 and 3 set below must be overwritten by init.
    const real saved = noIterativeReweightedLeastSquares::defaultAbsTolerance;
    noIterativeReweightedLeastSquares::defaultAbsTolerance = 1e-6;
    irls.absTolerance = 5;
    irls.maxIterations = 3;
    irls.init(f);
    noIterativeReweightedLeastSquares::defaultAbsTolerance = saved;
    EXPECT_EQ(irls.errorFunction, &f);
    EXPECT_EQ(irls.absTolerance, 1e-6);
    EXPECT_EQ(irls.maxIterations, 1000);
    EXPECT_EQ(irls.x.getLength(), 3);
    EXPECT_EQ(irls.r.getLength(), 5);
    EXPECT_EQ(irls.J.getHeight(), 5);
    EXPECT_EQ(irls.J.getWidth(), 3);
    EXPECT_EQ(irls.G.getHeight(), 3);
    EXPECT_EQ(irls.G.getWidth(), 5);
    EXPECT_EQ(irls.dx.getLength(), 3);
    // Unit weights per residual; no m x m weight matrix.
    EXPECT_EQ(irls.w.getLength(), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(irls.w[i], 1.0);
    EXPECT_EQ(irls.W.elementCount, 0);
    EXPECT_TRUE(toEigen(irls.D).isIdentity(0.0));
    EXPECT_EQ(irls.status, noStatus::NotRun);
    EXPECT_EQ(irls.relTolerance, 0.0);
    EXPECT_EQ(irls.adaptiveDamping, 0);
    EXPECT_EQ(irls.reweightRounds, 0);
}

TEST(noIterativeReweightedLeastSquares, StopsAtOnceWithinTolerance) {
    Eigen::MatrixXd M = Eigen::MatrixXd::Identity(2, 2);
    Eigen::VectorXd b(2);
    b << 1, 2;
    LinearFunction f(M, b);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    setStart(irls.x, {1.0, 2.5});  // |r| = 0.5
    irls.absTolerance = 0.75;
    irls.estimate();
    EXPECT_EQ(f.evaluations, 1);
    EXPECT_EQ(f.jacobians, 0);
    EXPECT_EQ(f.adds, 0);
    EXPECT_EQ(irls.x[1], 2.5);
    // Exactly at the tolerance also stops.
    irls.absTolerance = 0.5;
    irls.estimate();
    // Still zero over both runs, so the comparison with the tolerance includes equality.
    EXPECT_EQ(f.jacobians, 0);
    EXPECT_EQ(f.adds, 0);
}

TEST(noIterativeReweightedLeastSquares, ZeroIterationsEvaluatesOnce) {
    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.maxIterations = 0;
    setStart(irls.x, {0, 0, 0});
    irls.estimate();
    EXPECT_EQ(f.evaluations, 1);
    EXPECT_EQ(f.jacobians, 0);
    EXPECT_EQ(f.adds, 0);
    // At x = 0 the residual is -b, so r is filled even when no step is allowed.
    EXPECT_TRUE(toEigen(irls.r).isApprox(-lp.b));
}

TEST(noIterativeReweightedLeastSquares, UndampedLinearProblemIsSolvedInOneStep) {
    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    // init leaves D as the identity, which would shorten the step; zero gives the pure
    // least-squares step.
    irls.D.setConst(0.0);
    irls.maxIterations = 1;
    setStart(irls.x, {10, -4, 3});
    irls.estimate();
    EXPECT_EQ(f.adds, 1);
    EXPECT_LT((toEigen(irls.x) - lp.leastSquares()).norm(), 1e-12);
    // dx solves the normal equations J'J dx = -J'r at the start.
    const Eigen::VectorXd start = Eigen::Vector3d(10, -4, 3);
    EXPECT_LT(
        (lp.M.transpose() * lp.M * toEigen(irls.dx) + lp.M.transpose() * (lp.M * start - lp.b))
            .norm(),
        1e-10);
}

// Per-residual weights in w, or a full m x m W sized by the caller.
TEST(noIterativeReweightedLeastSquares, WeightsSelectTheWeightedSolution) {
    LinearProblem lp;
    Eigen::VectorXd w(5);
    w << 1, 4, 0.5, 2, 9;
    Eigen::MatrixXd full = w.asDiagonal();
    // Symmetric off-diagonal weights that keep the matrix positive definite: the coupled blocks
    // have determinants 1 * 4 - 0.49 = 3.51 and 2 * 9 - 1.44 = 16.56.
    full(0, 1) = full(1, 0) = 0.7;
    full(3, 4) = full(4, 3) = -1.2;
    for (const Eigen::MatrixXd& weights : {Eigen::MatrixXd(w.asDiagonal()), full}) {
        LinearFunction f(lp.M, lp.b);
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.D.setConst(0.0);
        irls.maxIterations = 1;
        if (weights.isDiagonal()) {
            irls.w.copy(toQm(Eigen::VectorXd(weights.diagonal())));
        } else {
            // W is empty after init, so it needs its size before the copy; the diagonal case
            // leaves it empty and goes through w.
            irls.W.set(5, 5);
            irls.W.copy(toQm(weights));
        }
        setStart(irls.x, {0, 0, 0});
        irls.estimate();
        const Eigen::VectorXd want =
            (lp.M.transpose() * weights * lp.M).ldlt().solve(lp.M.transpose() * weights * lp.b);
        EXPECT_LT((toEigen(irls.x) - want).norm(), 1e-12);
        EXPECT_EQ(irls.steps, 1);
        // The step lands on the minimum, yet b is not in the range of M, so the residual stays
        // above the tolerance and the single allowed step ends as NotConverged.
        EXPECT_EQ(irls.status, noStatus::NotConverged);
    }
}

TEST(noIterativeReweightedLeastSquares, DampedStepsAreShorterButConverge) {
    // A consistent problem: b = M x*.
    LinearProblem lp;
    const Eigen::Vector3d truth(0.5, -1, 2);
    const Eigen::VectorXd b = lp.M * truth;
    LinearFunction f(lp.M, b);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.maxIterations = 1;
    setStart(irls.x, {0, 0, 0});
    irls.estimate();
    // From x = 0 an undamped step would be truth itself, as b = M truth; the identity left in D
    // makes it shorter.
    EXPECT_LT(toEigen(irls.dx).norm(), truth.norm());
    EXPECT_GT((toEigen(irls.x) - truth).norm(), 1e-3);

    irls.maxIterations = 1000;
    irls.absTolerance = 1e-10;
    // Continues from the x of the first call. Since the problem is consistent the residual can
    // fall to 1e-10, so the run ends before its step limit.
    irls.estimate();
    EXPECT_LT((toEigen(irls.x) - truth).norm(), 1e-9);
    EXPECT_LT(f.adds, 1000);
}

TEST(noIterativeReweightedLeastSquares, EstimateAllocatesNothing) {
    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.maxIterations = 20;
    setStart(irls.x, {0, 0, 0});
    // Opened after init and the start values, so that only allocations inside estimate count.
    tl::AllocCount::Scope scope;
    irls.estimate();
    EXPECT_EQ(scope.count(), 0u);
    // The residual of this inconsistent problem cannot reach the tolerance, so all 20 steps run
    // and the allocation check covers each of them.
    EXPECT_EQ(f.adds, 20);
}

TEST(noYakkaYakka, InitSizesAndIdentities) {
    LinearProblem lp;
    LinearFunction f(lp.M, lp.b);
    noYakkaYakka y;
    noOptimizer& base = y;
    // Called through the base class to check that the override is reached.
    base.init(f);
    EXPECT_EQ(y.errorFunction, &f);
    EXPECT_EQ(y.x.getLength(), 3);
    EXPECT_EQ(y.negR.getLength(), 5);
    EXPECT_EQ(y.K.getHeight(), 3);
    EXPECT_EQ(y.K.getWidth(), 5);
    EXPECT_EQ(y.S.getWidth(), 5);
    EXPECT_TRUE(toEigen(y.I).isIdentity(0.0));
    EXPECT_TRUE(toEigen(y.A).isIdentity(0.0));
}

// r(x) = x - z with unit P and R: the step goes halfway and P halves.
TEST(noYakkaYakka, UnitFilterStepGoesHalfway) {
    const Eigen::MatrixXd M = Eigen::MatrixXd::Identity(3, 3);
    const Eigen::Vector3d z(2, -4, 6);
    LinearFunction f(M, z);
    noYakkaYakka y;
    y.init(f);
    y.P.setDiagonal(1.0);
    y.R.setDiagonal(1.0);
    y.Q.setConst(0.0);
    setStart(y.x, {0, 0, 0});
    qmVectorRef& result = y.estimate();
    // The result refers to the filter's own xNew, so a later estimate changes what the caller
    // holds.
    EXPECT_EQ(&result, static_cast<qmVectorRef*>(&y.xNew));
    EXPECT_LT((toEigen(y.xNew) - z / 2).norm(), 1e-15);
    EXPECT_TRUE(y.x == y.xNew);
    EXPECT_TRUE(toEigen(y.P).isApprox(0.5 * Eigen::Matrix3d::Identity(), 1e-15));
    EXPECT_TRUE(toEigen(y.PNew).isApprox(0.5 * Eigen::Matrix3d::Identity(), 1e-15));

    // The time update: P = A P' A' + Q.
    y.A.setDiagonal(2.0);
    // A = 2 enters the covariance on both sides, hence the factor 4 on P'.
    y.Q.setDiagonal(0.25);
    y.estimate();
    // P' = P/(P+1) with P = 0.5: 1/3; then 4/3 + 1/4.
    EXPECT_NEAR(y.PNew[0][0], 1.0 / 3, 1e-15);
    EXPECT_NEAR(y.P[0][0], 4.0 / 3 + 0.25, 1e-15);
    // A scales the covariance but not the state: x starts at 1, the gain is 0.5 / 1.5 = 1/3 and
    // the residual is 1 - 2 = -1, so x becomes 4/3.
    EXPECT_NEAR(y.x[0], 1 + (2 - 1) / 3.0, 1e-15);
}

TEST(noYakkaYakka, RepeatedStepsFollowTheMeasurement) {
    const Eigen::MatrixXd M = Eigen::MatrixXd::Identity(2, 2);
    const Eigen::Vector2d z(1, 3);
    LinearFunction f(M, z);
    noYakkaYakka y;
    y.init(f);
    // The first gain, 10 / 10.1, removes about 99 % of the error and leaves about 0.031 of |z| =
    // 3.16. That is still above the bound, so later steps with smaller gains must bring it under
    // 0.01.
    y.P.setDiagonal(10.0);
    y.R.setDiagonal(0.1);
    y.Q.setDiagonal(1e-4);
    setStart(y.x, {0, 0});
    for (int k = 0; k < 20; k++) y.estimate();
    EXPECT_LT((toEigen(y.x) - z).norm(), 1e-2);
}
