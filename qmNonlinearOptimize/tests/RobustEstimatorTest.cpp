// The estimator's status, refused singular steps, separable elimination,
// adaptive damping and reweighting.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noErrorFunction.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"

using namespace tl::testing;

namespace {

// r(x) = M x - b; the columns from `separableStart` on may be declared
// separable.
class Linear : public noErrorFunction {
  public:
    Linear(const Eigen::MatrixXd& M, const Eigen::VectorXd& b, int separableStart = -1,
           int groupSize = 1)
        : M_(M),
          b_(b),
          separable_(separableStart < 0 ? int(M.cols()) : separableStart),
          group_(groupSize) {
        init(int(M.rows()), int(M.cols()), int(M.cols()));
    }
    qmVectorRef& operator()(const qmVectorRef& x) override {
        errorVector.copy(toQm(Eigen::VectorXd(M_ * toEigen(x) - b_)));
        return errorVector;
    }
    qmMatrixRef& jacobian(const qmVectorRef&) override {
        jacobianMatrix.copy(toQm(M_));
        return jacobianMatrix;
    }
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override {
        stateVector.setAdd(x, dx);
        return stateVector;
    }
    int getSeparableStart() const override { return separable_; }
    int getResidualGroupSize() const override { return group_; }

  private:
    Eigen::MatrixXd M_;
    Eigen::VectorXd b_;
    int separable_;
    int group_;
};

// A problem with 2 shared parameters and `groups` separable ones, each seen
// by three residuals of its own, plus two rows that see only the shared ones.
Eigen::MatrixXd blockProblem(std::mt19937& rng, int groups) {
    std::normal_distribution<double> n(0, 1);
    Eigen::MatrixXd M = Eigen::MatrixXd::Zero(3 * groups + 2, 2 + groups);
    for (int g = 0; g < groups; g++)
        for (int k = 0; k < 3; k++) {
            M(3 * g + k, 0) = n(rng);
            M(3 * g + k, 1) = n(rng);
            M(3 * g + k, 2 + g) = 1 + 0.3 * n(rng);
        }
    M(3 * groups, 0) = 1;
    M(3 * groups + 1, 1) = 1;
    return M;
}

// r = (x0 - 1, 10 (x1 - x0^2)): Rosenbrock's valley.
class Rosenbrock : public noErrorFunction {
  public:
    Rosenbrock() { init(2, 2, 2); }
    qmVectorRef& operator()(const qmVectorRef& x) override {
        errorVector[0] = x[0] - 1;
        errorVector[1] = 10 * (x[1] - x[0] * x[0]);
        return errorVector;
    }
    qmMatrixRef& jacobian(const qmVectorRef& x) override {
        jacobianMatrix[0][0] = 1;
        jacobianMatrix[0][1] = 0;
        jacobianMatrix[1][0] = -20 * x[0];
        jacobianMatrix[1][1] = 10;
        return jacobianMatrix;
    }
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override {
        stateVector.setAdd(x, dx);
        return stateVector;
    }
};

}  // namespace

TEST(noStatus, Names) {
    EXPECT_STREQ(noStatusName(noStatus::NotRun), "not run");
    EXPECT_STREQ(noStatusName(noStatus::Converged), "converged");
    EXPECT_STREQ(noStatusName(noStatus::NotConverged), "not converged");
    EXPECT_STREQ(noStatusName(noStatus::Singular), "singular");
    EXPECT_STREQ(noStatusName(noStatus::Degenerate), "degenerate");
}

// A normal matrix that cannot be inverted refuses the step: x keeps its
// value (never one made from the uninverted matrix, never NaN) and the
// status says so. Cases: a zero column (with fixed and with adaptive
// damping), two equal columns (the rank drop shows at the last pivot; the
// adaptive damping's lambda diag J'WJ makes that one regular), and a
// separable parameter no residual sees.
TEST(noIterativeReweightedLeastSquares, SingularNormalMatrixRefusesTheStep) {
    struct Case {
        const char* name;
        Eigen::MatrixXd M;
        int separableStart;
        int adaptive;
    };
    Eigen::MatrixXd zeroColumn(4, 3), sameColumns(4, 2), unseen(4, 3);
    zeroColumn << 1, 0, 2, 3, 0, 1, 0, 0, 4, 1, 0, 1;
    sameColumns << 1, 1, 2, 2, 3, 3, 4, 4;
    unseen << 1, 2, 0, 2, 1, 0, 3, 1, 0, 1, 1, 0;
    const Case cases[] = {{"ZeroColumn", zeroColumn, -1, 0},
                          {"SameColumns", sameColumns, -1, 0},
                          {"UnseenSeparable", unseen, 2, 0},
                          {"UnseenSeparableAdaptive", unseen, 2, 1}};
    for (const Case& c : cases) {
        Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(4, 1, 4);
        Linear f(c.M, b, c.separableStart);
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.D.setConst(0.0);
        irls.adaptiveDamping = c.adaptive;
        const int p = int(c.M.cols());
        for (int i = 0; i < p; i++) irls.x[i] = 0.5 * (i + 1);
        const qmVector start(irls.x);
        irls.estimate();
        EXPECT_EQ(irls.status, noStatus::Singular) << c.name;
        EXPECT_EQ(irls.steps, 0) << c.name;
        EXPECT_TRUE(irls.x == start) << c.name;
    }
}

TEST(noIterativeReweightedLeastSquares, NonFiniteStartIsDegenerate) {
    Eigen::MatrixXd M = Eigen::MatrixXd::Identity(2, 2);
    Linear f(M, Eigen::Vector2d(1, 2));
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.x[0] = std::nan("");
    irls.x[1] = 0;
    irls.estimate();
    EXPECT_EQ(irls.status, noStatus::Degenerate);
    EXPECT_EQ(irls.steps, 0);
}

TEST(noIterativeReweightedLeastSquares, StatusAfterEstimate) {
    Eigen::MatrixXd M = Eigen::MatrixXd::Identity(2, 2);
    Linear f(M, Eigen::Vector2d(1, 2));
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.x.setConst(0.0);
    irls.maxIterations = 2;
    irls.estimate();  // the default damping halves the distance per step
    EXPECT_EQ(irls.status, noStatus::NotConverged);
    EXPECT_EQ(irls.steps, 2);
    irls.maxIterations = 1000;
    irls.estimate();
    EXPECT_EQ(irls.status, noStatus::Converged);
    EXPECT_LE(std::sqrt(irls.r.getInnerProduct(irls.r)), irls.absTolerance);
}

// Eliminating the separable parameters gives the step the dense solve gives,
// with fixed and with adaptive damping and any diagonal weights.
TEST(noIterativeReweightedLeastSquares, SeparableStepEqualsTheDenseStep) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0.5, 2);
    for (int adaptive : {0, 1}) {
        const Eigen::MatrixXd M = blockProblem(rng, 6);
        const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(M.rows(), -1, 2);
        Linear dense(M, b), sep(M, b, 2);
        noIterativeReweightedLeastSquares a, s;
        a.init(dense);
        s.init(sep);
        for (noIterativeReweightedLeastSquares* e : {&a, &s}) {
            e->adaptiveDamping = adaptive;
            e->maxIterations = 1;
            e->x.setConst(0.25);
        }
        for (int i = 0; i < M.rows(); i++) a.w[i] = s.w[i] = u(rng);
        for (int i = 0; i < M.cols(); i++) a.D[i][i] = s.D[i][i] = 0.1 * u(rng);
        a.D[0][1] = a.D[1][0] = s.D[0][1] = s.D[1][0] = 0.01;  // shared parameters may couple
        a.estimate();
        s.estimate();
        ASSERT_EQ(s.steps, 1);
        EXPECT_LT((toEigen(a.dx) - toEigen(s.dx)).norm(), 1e-12 * toEigen(a.dx).norm())
            << "adaptive " << adaptive;
    }
}

// A residual that sees two separable parameters sends that step to the dense
// solve, which gives the right answer all the same.
TEST(noIterativeReweightedLeastSquares, BrokenSeparabilityFallsBackToDense) {
    std::mt19937 rng(4);
    Eigen::MatrixXd M = blockProblem(rng, 4);
    M(0, 3) = 0.5;  // row 0 sees separable parameters 2 and 3
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(M.rows(), 1, 3);
    Linear f(M, b, 2);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.D.setConst(0.0);
    irls.maxIterations = 1;
    irls.x.setConst(0.0);
    irls.estimate();
    EXPECT_LT((toEigen(irls.x) - M.colPivHouseholderQr().solve(b)).norm(), 1e-10);
}

// Levenberg-Marquardt damping follows Rosenbrock's curved valley to the
// minimum in a few dozen steps, where the fixed unit damping creeps.
TEST(noIterativeReweightedLeastSquares, AdaptiveDampingConverges) {
    Rosenbrock f;
    noIterativeReweightedLeastSquares lm, fixed;
    for (noIterativeReweightedLeastSquares* e : {&lm, &fixed}) {
        e->init(f);
        e->x[0] = -1.2;
        e->x[1] = 1;
        e->absTolerance = 1e-10;
        e->maxIterations = 100;
    }
    lm.setRobustDefaults();
    lm.estimate();
    EXPECT_EQ(lm.status, noStatus::Converged);
    EXPECT_NEAR(lm.x[0], 1, 1e-8);
    EXPECT_NEAR(lm.x[1], 1, 1e-8);
    EXPECT_LT(lm.steps, 40);
    fixed.estimate();
    EXPECT_EQ(fixed.status, noStatus::NotConverged);
}

// A stop on the relative change ends a noisy problem at its minimum, where
// the residual never reaches the absolute tolerance.
TEST(noIterativeReweightedLeastSquares, RelativeToleranceStops) {
    std::mt19937 rng(6);
    const Eigen::MatrixXd M = blockProblem(rng, 5);
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(M.rows(), -3, 3);
    Linear f(M, b, 2);
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.setRobustDefaults();
    irls.reweightRounds = 0;
    irls.x.setConst(0.0);
    irls.estimate();
    EXPECT_EQ(irls.status, noStatus::Converged);
    EXPECT_LT(irls.steps, 10);
    EXPECT_GT(std::sqrt(irls.r.getInnerProduct(irls.r)), 1e-3);
    EXPECT_LT((toEigen(irls.x) - M.colPivHouseholderQr().solve(b)).norm(), 1e-6);
}

// A line fitted to points with two gross outliers: plain least squares is
// pulled away, the reweighted fit stays near the line.
TEST(noIterativeReweightedLeastSquares, ReweightingResistsOutliers) {
    std::mt19937 rng(7);
    std::normal_distribution<double> n(0, 0.01);
    const int count = 40;
    Eigen::MatrixXd M(count, 2);
    Eigen::VectorXd b(count);
    for (int i = 0; i < count; i++) {
        const double t = i / double(count);
        M(i, 0) = 1;
        M(i, 1) = t;
        b(i) = 0.5 + 2 * t + n(rng);
    }
    b(5) += 3;
    b(30) -= 4;
    Linear f(M, b);
    noIterativeReweightedLeastSquares plain, robust;
    for (noIterativeReweightedLeastSquares* e : {&plain, &robust}) {
        e->init(f);
        e->setRobustDefaults();
        e->x.setConst(0.0);
    }
    plain.reweightRounds = 0;
    plain.estimate();
    robust.estimate();
    EXPECT_EQ(robust.status, noStatus::Converged);
    const Eigen::Vector2d truth(0.5, 2);
    EXPECT_GT((toEigen(plain.x) - truth).norm(), 0.1);
    EXPECT_LT((toEigen(robust.x) - truth).norm(), 0.02);
}

// A group of residuals is weighted by its length: pairs whose second
// residual is always zero give the fit the single residuals give (a median
// over single coordinates would be one of the zeros).
TEST(noIterativeReweightedLeastSquares, ReweightingByGroups) {
    std::mt19937 rng(8);
    std::normal_distribution<double> n(0, 0.01);
    const int count = 30;
    Eigen::MatrixXd single(count, 2), paired = Eigen::MatrixXd::Zero(2 * count, 2);
    Eigen::VectorXd b(count), bPaired = Eigen::VectorXd::Zero(2 * count);
    for (int i = 0; i < count; i++) {
        single(i, 0) = paired(2 * i, 0) = 1;
        single(i, 1) = paired(2 * i, 1) = i / double(count);
        b(i) = bPaired(2 * i) = 1 - single(i, 1) + n(rng) + (i == 7 ? 0.5 : 0);
    }
    Linear one(single, b), two(paired, bPaired, -1, 2);
    noIterativeReweightedLeastSquares a, c;
    a.init(one);
    c.init(two);
    for (noIterativeReweightedLeastSquares* e : {&a, &c}) {
        e->setRobustDefaults();
        e->x.setConst(0.0);
        e->estimate();
        EXPECT_EQ(e->status, noStatus::Converged);
    }
    EXPECT_LT((toEigen(a.x) - toEigen(c.x)).norm(), 1e-9);
    EXPECT_LT((toEigen(a.x) - Eigen::Vector2d(1, -1)).norm(), 0.02);
}

// The covariance of the leading parameters is s2 times the block of the
// inverse normal matrix, s2 the weighted cost per degree of freedom: dense,
// with separable parameters eliminated, with weights, and with rows of zero
// weight, which leave the count of measurements (and of parameters, when a
// separable one is seen by none of the rest) along with the cost.
TEST(noIterativeReweightedLeastSquares, CovarianceOfTheLeadingParameters) {
    struct Case {
        const char* name;
        int separableStart;  // -1: none
        int q;
        bool weighted;
        int droppedGroup;  // -1: none; else the 3 rows of that separable parameter
    };
    const Case cases[] = {{"Dense", -1, 8, false, -1},     {"DenseLeading", -1, 3, false, -1},
                          {"Separable", 2, 2, false, -1},  {"Weighted", 2, 2, true, -1},
                          {"DroppedRows", -1, 8, true, 1}, {"DroppedSeparable", 2, 2, true, 1}};
    for (const Case& c : cases) {
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> u(0.5, 2);
        const Eigen::MatrixXd M = blockProblem(rng, 6);
        const int m = int(M.rows()), p = int(M.cols());
        Eigen::VectorXd b(m);
        for (int i = 0; i < m; i++) b(i) = u(rng) - 1.25;
        Linear f(M, b, c.separableStart);
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.setRobustDefaults();
        irls.reweightRounds = 0;
        irls.relTolerance = 1e-14;
        for (int j = 0; j < p; j++) irls.D[j][j] = 1e-10;
        Eigen::VectorXd w = Eigen::VectorXd::Ones(m);
        if (c.weighted)
            for (int i = 0; i < m; i++) w(i) = u(rng);
        if (c.droppedGroup >= 0) w.segment(3 * c.droppedGroup, 3).setZero();
        for (int i = 0; i < m; i++) irls.w[i] = w(i);
        irls.x.setConst(0.0);
        qmMatrix cov(c.q, c.q);
        EXPECT_EQ(irls.covariance(cov), 1) << c.name << ": before any estimate";
        irls.estimate();
        ASSERT_EQ(irls.covariance(cov), 0) << c.name;

        const Eigen::MatrixXd N =
            M.transpose() * w.asDiagonal() * M + 1e-10 * Eigen::MatrixXd::Identity(p, p);
        const Eigen::VectorXd x = N.ldlt().solve(M.transpose() * w.asDiagonal() * b);
        const Eigen::VectorXd r = M * x - b;
        const int dof = (c.droppedGroup >= 0 ? m - 3 - (p - 1) : m - p);
        const double s2 = r.dot(w.asDiagonal() * r) / dof;
        const Eigen::MatrixXd expected = s2 * N.inverse().topLeftCorner(c.q, c.q);
        EXPECT_EQ(irls.degreesOfFreedom, dof) << c.name;
        EXPECT_NEAR(irls.residualVariance, s2, 1e-9 * s2) << c.name;
        EXPECT_LT((toEigen(cov) - expected).norm(), 1e-7 * expected.norm()) << c.name;
    }
}

TEST(noIterativeReweightedLeastSquares, CovarianceRefusals) {
    std::mt19937 rng(10);
    const Eigen::MatrixXd M = blockProblem(rng, 4);
    const Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(M.rows(), -1, 1);
    Eigen::Matrix3d S;
    S << 2, 1, 0, 1, 3, 1, 0, 1, 4;
    Linear sep(M, b, 2), square(S, Eigen::Vector3d(1, 2, 3));
    noIterativeReweightedLeastSquares a, c;
    a.init(sep);
    c.init(square);
    for (noIterativeReweightedLeastSquares* e : {&a, &c}) {
        e->x.setConst(0.0);
        e->estimate();
    }
    qmMatrix three(3, 3), empty;
    // Past the separable start; no residual left over; no parameter.
    EXPECT_EQ(a.covariance(three), 1);
    EXPECT_EQ(c.covariance(three), 1);
    EXPECT_EQ(a.covariance(empty), 1);
}
