/*
 * Minimises a model's weighted squared residuals by Gauss-Newton steps, with optional adaptive
 * damping and an outer loop that lowers the weight of outliers. `init` binds the model, sizes the
 * work arrays and resets the settings, so tuning, weights and the start in x come after it, and
 * then `estimate`. Each step linearises, builds the normal equations, solves them and tries the
 * result; the chosen path decides whether the matrices are dense or reduced by eliminating
 * separable parameters. Between steps, r and cost have to belong to the current x and weff.
 * `covariance` reuses the final x and weights, so it follows `estimate`.
 */
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"

#include <algorithm>
#include <cmath>

#include "DivozAdor/qmLUDecomposition.h"
#include "qmNonlinearOptimize/noErrorFunction.h"

real noIterativeReweightedLeastSquares::defaultAbsTolerance = 0.001;

namespace {

// Ends the retries in `step`: from 1e-3, about fifteen tenfold increases without success reach it.
constexpr real kLambdaMax = 1e12;
// A floor above zero, since multiplying by 10 could never raise a damping that had reached zero.
constexpr real kLambdaMin = 1e-15;
// Cauchy's constant for 95 % efficiency on Gaussian residuals.
constexpr real kCauchy = 2.3849;

// Zeroing the sizes matters as much as freeing: an empty W is how weightedCost and choosePath
// recognise diagonal weights.
void release(qmMatrix& m) {
    delete[] m.allocArray;
    m.allocArray = nullptr;
    m.array = nullptr;
    m.elementCount = 0;
    m.width = 0;
}

bool finite(const qmVectorRef& v) {
    for (int i = 0; i < v.getLength(); i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

noIterativeReweightedLeastSquares::noIterativeReweightedLeastSquares()
    : errorFunction(nullptr),
      absTolerance(defaultAbsTolerance),
      maxIterations(1000),
      relTolerance(0),
      adaptiveDamping(0),
      lambda(1e-3),
      lambdaStart(1e-3),
      reweightRounds(0),
      status(noStatus::NotRun),
      steps(0),
      cost(0),
      residualVariance(0),
      degreesOfFreedom(0),
      separable(0) {}

void noIterativeReweightedLeastSquares::init(noErrorFunction& f, bool compact) {
    errorFunction = &f;
    const int m = f.getResidualCount(), n = f.getStateLength(), p = f.getFreeCount();
    // For a hundred correspondences with one depth held, p = 105 and the rig takes k = 6, so the
    // separable path inverts a 6 x 6 system.
    separable = std::max(1, std::min(p, f.getSeparableStart()));
    const int k = separable;
    rowColumn.assign(m, -1);
    compact_ = false;
    if (compact && k < p) {
        // Asked once here: a function without the compact form keeps the
        // dense members.
        Jd.set(m, k);
        Js.set(m);
        compact_ = f.compactJacobian(f.stateVector, Jd, Js, rowColumn) != 0;
    }
    x.set(n);
    r.set(m);
    release(W);
    dx.set(p);
    if (compact_) {
        for (qmMatrix* big : {&J, &JtW, &JtWJ, &H, &G}) release(*big);
        D.set(k, k);
        Dseparable.set(p);
        Dseparable.setConst(1.0);
    } else {
        release(Jd);
        J.set(m, p);
        D.set(p, p);
        JtW.set(p, m);
        JtWJ.set(p, p);
        H.set(p, p);
        G.set(p, m);
    }
    D.setDiagonal(1.0);
    absTolerance = defaultAbsTolerance;
    maxIterations = 1000;
    w.set(m);
    w.setConst(1.0);
    relTolerance = 0;
    adaptiveDamping = 0;
    lambdaStart = lambda = 1e-3;
    reweightRounds = 0;
    status = noStatus::NotRun;
    steps = 0;
    cost = 0;
    residualVariance = 0;
    degreesOfFreedom = 0;

    weff.set(m);
    g.set(p);
    xTrial.set(n);
    rTrial.set(m);
    scratch.set(m);
    A.set(k, k);
    B.set(k, p);
    C.set(p);
    Cinv.set(p);
    S.set(k, k);
    rhs.set(k);
}

void noIterativeReweightedLeastSquares::setRobustDefaults() {
    adaptiveDamping = 1;
    // Without a constant term the damping is lambda times the normal diagonal, which follows the
    // scale of each parameter.
    D.setConst(0.0);
    if (compact_) Dseparable.setConst(0.0);
    lambdaStart = 1e-3;
    relTolerance = 1e-6;
    absTolerance = 1e-14;
    maxIterations = 100;
    reweightRounds = 3;
}

real noIterativeReweightedLeastSquares::weightedCost(const qmVectorRef& res) const {
    const int m = res.getLength();
    if (W.elementCount == m * m && W.width == m) {
        real sum = 0;
        for (int i = 0; i < m; i++) {
            real row = 0;
            for (int j = 0; j < m; j++) row += W[i][j] * res[j];
            sum += res[i] * row;
        }
        return sum;
    }
    real sum = 0;
    for (int i = 0; i < m; i++) sum += weff[i] * res[i] * res[i];
    return sum;
}

// The separable path needs diagonal weights and a D without entries that
// couple the separable parameters with anything else.
noIterativeReweightedLeastSquares::Path noIterativeReweightedLeastSquares::choosePath() const {
    const int m = r.getLength(), p = dx.getLength(), k = separable;
    if (compact_) return Path::Separable;
    if (W.elementCount == m * m && W.width == m) return Path::Full;
    if (k >= p) return Path::Diagonal;
    // Looks at pairs with at least one separable member: for k = 2 and p = 4 these are (0,2),
    // (0,3), (1,2), (1,3) and (2,3). An entry at (0,1) may be non-zero, as S takes it in.
    for (int a = 0; a < p; a++)
        for (int b = std::max(a + 1, k); b < p; b++)
            if (D[a][b] != 0 || D[b][a] != 0) return Path::Diagonal;
    return Path::Separable;
}

// Fills g = J'W r and the normal matrix: JtWJ for the dense paths; A, B, C
// for the separable one (falling back to Diagonal when a row touches two
// separable parameters, which returns through the caller re-asking).
void noIterativeReweightedLeastSquares::normalEquations(Path path) {
    const int m = r.getLength(), p = dx.getLength(), k = separable;
    if (path == Path::Full) {
        JtW.setTMultiply(J, W);
        JtWJ.setMultiply(JtW, J);
        g.setMultiply(JtW, r);
        return;
    }
    g.setConst(0.0);
    if (path == Path::Diagonal) {
        JtWJ.setConst(0.0);
        for (int i = 0; i < m; i++) {
            const real* row = J[i];
            const real wi = weff[i];
            for (int a = 0; a < p; a++) {
                if (row[a] == 0) continue;
                const real wa = wi * row[a];
                g[a] += wa * r[i];
                real* out = JtWJ[a];
                for (int b = a; b < p; b++) out[b] += wa * row[b];
            }
        }
        for (int a = 0; a < p; a++)
            for (int b = 0; b < a; b++) JtWJ[a][b] = JtWJ[b][a];
        return;
    }
    A.setConst(0.0);
    B.setConst(0.0);
    C.setConst(0.0);
    for (int i = 0; i < m; i++) {
        const real* row = compact_ ? Jd[i] : J[i];
        const real wi = weff[i];
        const int c = rowColumn[i];
        const real rc = c < 0 ? 0 : (compact_ ? Js[i] : row[c]);
        for (int a = 0; a < k; a++) {
            if (row[a] == 0) continue;
            const real wa = wi * row[a];
            g[a] += wa * r[i];
            for (int b = a; b < k; b++) A[a][b] += wa * row[b];
            if (c >= 0) B[a][c] += wa * rc;
        }
        // A row has one separable entry at most, so two separable parameters never share a product
        // and C can be a plain diagonal.
        if (c >= 0) {
            g[c] += wi * rc * r[i];
            C[c] += wi * rc * rc;
        }
    }
    for (int a = 0; a < k; a++)
        for (int b = 0; b < a; b++) A[a][b] = A[b][a];
}

// Inverts the normal matrix with `damping` times its diagonal added: H for
// the dense paths; for the separable one Cinv and S, the reduced k x k
// system A - B C^-1 B'. 1 when singular.
int noIterativeReweightedLeastSquares::invertNormal(Path path, real damping) {
    const int p = dx.getLength(), k = separable;
    if (path != Path::Separable) {
        // H = D + N (+ damping diag N)
        H.setAdd(D, JtWJ);
        for (int a = 0; a < p; a++) H[a][a] += damping * JtWJ[a][a];
        return H.setInvertEqCheck();
    }
    const real small = qmLUDecomposition::SMALLFLOAT;
    for (int j = k; j < p; j++) {
        const real d = separableDamping(j) + (1 + damping) * C[j];
        // The negated comparison refuses NaN too. A separable parameter that no residual sees has
        // C[j] = 0 and passes just when separableDamping supplies something.
        if (!(std::fabs(d) >= small)) return 1;
        Cinv[j] = 1 / d;
    }
    for (int a = 0; a < k; a++) {
        for (int b = 0; b < k; b++) {
            real sum = 0;
            for (int j = k; j < p; j++) sum += B[a][j] * Cinv[j] * B[b][j];
            S[a][b] = A[a][b] + D[a][b] - sum;
        }
        // Taken from A before the reduction, so the damped system is the one the dense path
        // solves.
        S[a][a] += damping * A[a][a];
    }
    return S.setInvertEqCheck();
}

// dx from the normal equations and the damping; 1 when singular.
int noIterativeReweightedLeastSquares::solve(Path path) {
    const int p = dx.getLength(), k = separable;
    if (invertNormal(path, adaptiveDamping ? lambda : 0)) return 1;
    if (path != Path::Separable) {
        if (path == Path::Full) {
            // dx = -H^-1 J'W r
            G.setMultiply(H, JtW);
            dx.setMultiply(G, r);
        } else {
            dx.setMultiply(H, g);
        }
        dx.setNegateEq();
        return finite(dx) ? 0 : 1;
    }
    // [A B; B' C] [da; db] = -[ga; gb] with C diagonal:
    // (A - B C^-1 B') da = -ga + B C^-1 gb, db = -C^-1 (gb + B' da).
    for (int a = 0; a < k; a++) {
        // With k = 1, A = 4, B = 2, C = 2, no damping and g = (2, 2): S = 4 - 4/2 = 2 before
        // inversion, the right side is -2 + 2 * 0.5 * 2 = 0, so da = 0 and db = -0.5 * (2 + 0) =
        // -1.
        real sum = 0;
        for (int j = k; j < p; j++) sum += B[a][j] * Cinv[j] * g[j];
        rhs[a] = -g[a] + sum;
    }
    for (int a = 0; a < k; a++) {
        real sum = 0;
        for (int b = 0; b < k; b++) sum += S[a][b] * rhs[b];
        dx[a] = sum;
    }
    for (int j = k; j < p; j++) {
        real sum = g[j];
        for (int a = 0; a < k; a++) sum += B[a][j] * dx[a];
        dx[j] = -Cinv[j] * sum;
    }
    return finite(dx) ? 0 : 1;
}

// J at x; on the separable path also the separable column of each row,
// falling back to Diagonal when a row touches two.
noIterativeReweightedLeastSquares::Path noIterativeReweightedLeastSquares::linearise(Path path) {
    if (compact_) {
        errorFunction->compactJacobian(x, Jd, Js, rowColumn);
        return Path::Separable;
    }
    J.copy(errorFunction->jacobian(x));
    if (path != Path::Separable) return path;
    const int m = r.getLength(), p = dx.getLength(), k = separable;
    for (int i = 0; i < m; i++) {
        int c = -1;
        const real* row = J[i];
        for (int j = k; j < p; j++)
            if (row[j] != 0) {
                // The fallback lasts for this step; `estimate` passes its own path again next
                // time, and the row pattern is checked anew.
                if (c >= 0) return Path::Diagonal;
                c = j;
            }
        rowColumn[i] = c;
    }
    return path;
}

noIterativeReweightedLeastSquares::Step noIterativeReweightedLeastSquares::step(Path path) {
    noErrorFunction& f = *errorFunction;
    path = linearise(path);
    normalEquations(path);
    // A retry needs just a new solve: x has not moved, so J and the normal equations still hold
    // for the larger lambda.
    for (;;) {
        if (solve(path)) return Step::Singular;
        xTrial.copy(f.add(x, dx));
        rTrial.copy(f(xTrial));
        // An overflowing or undefined trial counts as infinitely bad: adaptive damping shortens
        // the step and tries again, while the plain mode gives up with x unchanged. Plain mode
        // does take a finite step that raises the cost.
        const real trialCost = finite(rTrial) ? weightedCost(rTrial) : HUGE_VAL;
        if (!adaptiveDamping || trialCost <= cost) {
            if (!std::isfinite(trialCost)) return Step::Singular;
            x.copy(xTrial);
            r.copy(rTrial);
            cost = trialCost;
            if (adaptiveDamping) lambda = std::max(kLambdaMin, lambda / 10);
            return Step::Taken;
        }
        lambda *= 10;
        if (lambda > kLambdaMax) return Step::Refused;
    }
}

// Free parameters that no residual of non-zero weight sees, from the normal
// equations of `path`.
int noIterativeReweightedLeastSquares::unseenColumns(Path path) const {
    const int p = dx.getLength();
    // With non-negative weights a diagonal entry is a sum of squares, so zero means that no
    // weighted residual depends on the parameter.
    int count = 0;
    if (path == Path::Separable) {
        for (int a = 0; a < separable; a++) count += A[a][a] == 0;
        for (int j = separable; j < p; j++) count += C[j] == 0;
    } else {
        for (int a = 0; a < p; a++) count += JtWJ[a][a] == 0;
    }
    return count;
}

int noIterativeReweightedLeastSquares::covariance(qmMatrixRef& out) {
    const int m = r.getLength(), p = dx.getLength(), q = out.getWidth();
    if (!errorFunction || status == noStatus::NotRun || q < 1 || q > p || out.elementCount != q * q)
        return 1;
    r.copy((*errorFunction)(x));
    if (!finite(r)) return 1;
    const Path path = linearise(choosePath());
    // The inverse of S is the leading k x k block of the whole inverse; the covariance of
    // separable parameters is not formed.
    if (path == Path::Separable && q > separable) return 1;
    normalEquations(path);
    int measured = m;
    if (path != Path::Full)
        for (int i = 0; i < m; i++) measured -= weff[i] == 0;
    // For example, 200 residuals of which 4 have zero weight, against 105 parameters all seen,
    // leave 196 - 105 = 91.
    const int dof = measured - (p - unseenColumns(path));
    if (dof < 1 || invertNormal(path, 0)) return 1;
    degreesOfFreedom = dof;
    residualVariance = weightedCost(r) / dof;
    const qmMatrix& inverse = path == Path::Separable ? S : H;
    for (int a = 0; a < q; a++)
        for (int b = 0; b < q; b++) out[a][b] = residualVariance * inverse[a][b];
    return finite(qmVectorRef(q * q, out.array)) ? 0 : 1;
}

// Multiplies w into Cauchy weights of the current residuals, group by
// group; 0 when the residuals are too small to have a scale (nothing to
// reweight).
int noIterativeReweightedLeastSquares::reweight() {
    const int m = r.getLength();
    const int size = errorFunction->getResidualGroupSize();
    const int g = size > 0 && m % size == 0 ? size : 1, groups = m / g;
    for (int i = 0; i < groups; i++) {
        real sum = 0;
        for (int j = i * g; j < (i + 1) * g; j++) sum += r[j] * r[j];
        scratch[i] = std::sqrt(sum);
    }
    // nth_element reorders scratch, so the group sums are computed again below instead of read
    // from it.
    std::nth_element(scratch.array, scratch.array + groups / 2, scratch.array + groups);
    const real scale = 1.4826 * scratch[groups / 2];
    // When more than half the groups fit exactly the median is zero, which would make c zero; weff
    // is then left alone.
    if (!(scale > absTolerance / std::sqrt(real(m))) || !(scale > 0)) return 0;
    const real c = kCauchy * scale;
    for (int i = 0; i < groups; i++) {
        real sum = 0;
        for (int j = i * g; j < (i + 1) * g; j++) sum += r[j] * r[j];
        // A group of length c gets half its weight, one of length 3c a tenth.
        const real weight = 1 / (1 + sum / (c * c));
        // Starts from w, not weff, so the reductions do not pile up from round to round.
        for (int j = i * g; j < (i + 1) * g; j++) weff[j] = w[j] * weight;
    }
    return 1;
}

qmVectorRef& noIterativeReweightedLeastSquares::estimate() {
    noErrorFunction& f = *errorFunction;
    steps = 0;
    lambda = lambdaStart;
    weff.copy(w);
    r.copy(f(x));
    if (!finite(r)) {
        status = noStatus::Degenerate;
        return x;
    }
    cost = weightedCost(r);
    const Path path = choosePath();
    status = noStatus::NotConverged;
    // Weighted from the start too: outliers pull hardest on the first round.
    if (reweightRounds > 0 && path != Path::Full && reweight()) cost = weightedCost(r);
    // reweightRounds = 3 allows up to four minimisations, the first with weights from the start
    // and three after reweighting.
    for (int round = 0;; round++) {
        for (;;) {
            // Tested before the step limit and on unweighted residuals, so a start that already
            // fits takes no step.
            if (std::sqrt(r.getInnerProduct(r)) <= absTolerance) {
                status = noStatus::Converged;
                break;
            }
            // steps runs on across rounds, so the limit covers the whole call.
            if (steps >= maxIterations) {
                status = noStatus::NotConverged;
                break;
            }
            const real before = cost;
            const Step s = step(path);
            if (s == Step::Singular) {
                status = noStatus::Singular;
                return x;
            }
            if (s == Step::Refused) {
                // No step lowers the cost: a minimum, as far as it can be told.
                status = noStatus::Converged;
                break;
            }
            steps++;
            if (relTolerance > 0 && std::fabs(before - cost) <= relTolerance * before) {
                status = noStatus::Converged;
                break;
            }
        }
        // reweight comes last in the condition because it changes weff, which should happen just
        // when another round follows.
        if (status != noStatus::Converged || round >= reweightRounds || path == Path::Full ||
            !reweight())
            break;
        // The old cost was measured with the old weights; comparing a trial against it would
        // accept or refuse steps wrongly.
        cost = weightedCost(r);
        lambda = lambdaStart;
    }
    return x;
}
