#pragma once
#include <vector>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmNonlinearOptimize/noStatus.h"

class noErrorFunction;

// Damped, weighted Gauss-Newton: from the starting x, repeat
//   (D + J'WJ) dx = -J'W r,   x = f.add(x, dx)
// until |r| is not above absTolerance or maxIterations steps are taken.
// All work matrices are members sized by init; estimate allocates nothing of
// its own (an inversion larger than 16 x 16 allocates inside the library).
//
// Weights: per residual in w (ones after init), applied without an m x m
// matrix, so a step costs O(m p^2); a caller who needs correlated weights
// sizes W to m x m and fills it (then a step costs O(m^2 p)). When the error
// function declares separable parameters (getSeparableStart) and D has no
// entries coupling them, they are eliminated point by point and a step
// costs O(m k^2) for the k others.
//
// A normal matrix that cannot be inverted refuses the step: x stays as it
// was, status becomes Singular and the estimate ends. status, steps and
// cost tell afterwards how it ended.
//
// Beyond the plain iteration, all off by default:
// - relTolerance: stop when a step lowers the weighted cost r'Wr by no more
//   than this fraction of it;
// - adaptiveDamping: Levenberg-Marquardt, H = D + J'WJ + lambda diag J'WJ,
//   a step that raises the cost is refused and lambda grows tenfold, an
//   accepted one lowers it tenfold (D stays a fixed floor, zero in the
//   robust defaults);
// - reweightRounds: from the start and after each convergence the weights
//   are multiplied by Cauchy weights 1 / (1 + (e_i / (2.385 s))^2) of the
//   residuals, and the estimate runs again, this many times after the
//   first; outliers lose their pull. e_i is the length of the i-th group of
//   getResidualGroupSize residuals (one measurement) and s the robust scale,
//   1.4826 times the median e_i; every residual of a group gets its
//   weight.
// setRobustDefaults turns them on with values that suit problems such as the
// relative orientation without hand tuning.
//
// Use: init(f) once f has its final sizes, put the start in x, estimate().
class noIterativeReweightedLeastSquares {
  public:
    noIterativeReweightedLeastSquares();

    // Binds to f, sizes every member from f's m, n and p, sets w to ones, D
    // to the identity, W to empty, absTolerance to defaultAbsTolerance,
    // maxIterations to 1000, the extras off.
    //
    // `compact`: for a separable f that offers compactJacobian, nothing of
    // size p x p or m x p is made: the Jacobian is kept as f's compact form
    // (Jd, Js), D is only the k x k block of the leading parameters and
    // Dseparable its diagonal over the separable ones (entries k .. p-1),
    // and every step takes the separable path, so memory and time grow
    // linearly with m. J, JtW, JtWJ, H, G and W stay empty then.
    void init(noErrorFunction& f, bool compact = false);
    // Iterates from x; returns x.
    qmVectorRef& estimate();

    // After an estimate: the covariance of the leading free parameters at x,
    // s2 times the leading q x q block of the inverse of D + J'WJ (undamped,
    // with the weights in force at the end), where s2 = cost / dof is the
    // residual variance per degree of freedom, dof the residuals of non-zero
    // weight less the parameters that some such residual sees; out is q x q,
    // and with separable parameters q must not reach getSeparableStart.
    // Fills residualVariance and degreesOfFreedom too. 1, with out
    // untouched, before any estimate, with no degree of freedom, when q is
    // too large or the normal matrix cannot be inverted.
    // After reweighting the figure is optimistic (the Cauchy weights tame
    // the noise of good measurements too, and the cost with them); for an
    // honest one, estimate again with w zero for the outliers and one for
    // the rest, without reweighting.
    int covariance(qmMatrixRef& out);

    // Levenberg-Marquardt damping (D zero), relTolerance 1e-6,
    // absTolerance 1e-14, maxIterations 100, three reweighting rounds.
    void setRobustDefaults();

    // Starting absTolerance of every estimator.
    static real defaultAbsTolerance;

    noErrorFunction* errorFunction;
    qmVector x;
    qmVector r;
    qmMatrix J;
    qmMatrix W;  // empty unless the caller sizes it m x m
    qmMatrix D;
    qmMatrix JtW;   // full weights only
    qmMatrix JtWJ;  // the undamped normal matrix (dense steps)
    qmMatrix H;     // the damped normal matrix and then its inverse (dense steps)
    qmMatrix G;     // full weights only
    qmVector dx;
    real absTolerance;
    int maxIterations;

    qmVector w;  // per-residual weights
    // Compact form only: the leading k columns of each row, its separable
    // entry, and the diagonal of D over the separable parameters.
    qmMatrix Jd;
    qmVector Js;
    qmVector Dseparable;
    real relTolerance;
    int adaptiveDamping;
    real lambda;       // the damping factor reached; lambdaStart at each estimate
    real lambdaStart;  // 1e-3
    int reweightRounds;

    noStatus status;
    int steps;              // accepted steps of the last estimate
    real cost;              // r'Wr at the end, with the weights in force then
    real residualVariance;  // s2 of covariance
    int degreesOfFreedom;   // dof of covariance

  private:
    enum class Step { Taken, Refused, Singular };
    enum class Path { Full, Diagonal, Separable };
    Path choosePath() const;
    Path linearise(Path path);
    int invertNormal(Path path, real damping);
    void normalEquations(Path path);
    int solve(Path path);
    Step step(Path path);
    real weightedCost(const qmVectorRef& res) const;
    int reweight();
    int unseenColumns(Path path) const;

    qmVector weff;  // w times the robust weights
    qmVector g;     // J'W r
    qmVector xTrial;
    qmVector rTrial;
    qmVector scratch;  // m, for the median
    // Separable elimination: k dense parameters; A = k x k block, B = k x p
    // coupling (columns >= k used), C = the diagonal of the separable block.
    int separable;
    bool compact_ = false;
    real separableDamping(int j) const { return compact_ ? Dseparable[j] : D[j][j]; }
    qmMatrix A;
    qmMatrix B;
    qmVector C;
    qmVector Cinv;
    qmMatrix S;  // the reduced k x k system
    qmVector rhs;
    std::vector<int> rowColumn;
};
