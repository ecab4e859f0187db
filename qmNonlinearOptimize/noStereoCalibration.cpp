#include "qmNonlinearOptimize/noStereoCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "DivozAdor/qmEigenStructure.h"
#include "DivozAdor/qmSingularValueDecomposition.h"
#include "qmNonlinearOptimize/noErfRelativeOrientation.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"

namespace {

constexpr real kPi = 3.14159265358979323846;

struct Rig {
    real R[3][3];
    real T[3];
};

void fail(std::string* why, const std::string& text) {
    if (why) *why = text;
}

bool allFinite(const qmVectorRef& v) {
    for (int i = 0; i < v.getLength(); i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// sqrt of the smaller over the larger eigenvalue of the points' 2 x 2
// scatter: 0 for points on a line.
real lineSpread(const qmVectorRef& u, const qmVectorRef& v) {
    const int n = u.getLength();
    real mu = 0, mv = 0;
    for (int i = 0; i < n; i++) {
        mu += u[i];
        mv += v[i];
    }
    mu /= n;
    mv /= n;
    real a = 0, b = 0, c = 0;
    for (int i = 0; i < n; i++) {
        const real du = u[i] - mu, dv = v[i] - mv;
        a += du * du;
        b += du * dv;
        c += dv * dv;
    }
    const real mean = (a + c) / 2, diff = std::sqrt((a - c) * (a - c) / 4 + b * b);
    const real hi = mean + diff, lo = std::max(real(0), mean - diff);
    return hi > 0 ? std::sqrt(lo / hi) : 0;
}

// Depth along the left ray and the right ray of one correspondence through
// the rig (closest points, camera-centred); false for parallel rays.
bool triangulate(const Rig& rig, const real dL[3], const real dR[3], real& zL, real& zR) {
    return noErfRelativeOrientation::rayDepths(rig.R, rig.T, dL, dR, zL, zR) != 0;
}

// Points in front of both cameras (depth along each ray, which is the
// camera-centred Z since the rays end in z = 1).
int inFront(const Rig& rig, const std::vector<real>& rays) {
    int count = 0;
    for (size_t i = 0; i < rays.size(); i += 6) {
        real zL, zR;
        if (triangulate(rig, &rays[i], &rays[i + 3], zL, zR) && zL > 0 && zR > 0) count++;
    }
    return count;
}

void rotationAboutY(real degrees, real R[3][3]) {
    const real a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    const real m[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) R[i][j] = m[i][j];
}

// Hartley's normalisation of (x, y, 1): centroid to the origin, mean
// distance sqrt(2); N is the 3 x 3 map.
void normalisation(const std::vector<real>& rays, int offset, real N[3][3]) {
    const int n = int(rays.size() / 6);
    real cx = 0, cy = 0;
    for (int i = 0; i < n; i++) {
        cx += rays[6 * i + offset];
        cy += rays[6 * i + offset + 1];
    }
    cx /= n;
    cy /= n;
    real d = 0;
    for (int i = 0; i < n; i++)
        d += std::hypot(rays[6 * i + offset] - cx, rays[6 * i + offset + 1] - cy);
    d /= n;
    const real s = d > 0 ? std::sqrt(real(2)) / d : 1;
    const real m[3][3] = {{s, 0, -s * cx}, {0, s, -s * cy}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) N[i][j] = m[i][j];
}

void apply(const real N[3][3], const real* p, real out[3]) {
    for (int k = 0; k < 3; k++) out[k] = N[k][0] * p[0] + N[k][1] * p[1] + N[k][2] * p[2];
}

real det3(const qmMatrixRef& m) { return m.getDeterminant3(); }

// The rays (beta u, beta v, 1) of both views, six numbers per point.
std::vector<real> raysOf(const qmVectorRef& uL, const qmVectorRef& vL, const qmVectorRef& uR,
                         const qmVectorRef& vR, real bL, real bR) {
    std::vector<real> rays;
    rays.reserve(6 * uL.getLength());
    for (int i = 0; i < uL.getLength(); i++) {
        const real p[6] = {bL * uL[i], bL * vL[i], 1, bR * uR[i], bR * vR[i], 1};
        rays.insert(rays.end(), p, p + 6);
    }
    return rays;
}

int essentialFromRays(const std::vector<real>& rays, Rig& best, std::string* why) {
    const int n = int(rays.size() / 6);
    real NL[3][3], NR[3][3];
    normalisation(rays, 0, NL);
    normalisation(rays, 3, NR);
    // A'A of the rows xR (x) xL, for x_R' E x_L = 0.
    qmMatrix AtA(9, 9);
    AtA.setConst(0.0);
    for (int i = 0; i < n; i++) {
        real l[3], r[3], row[9];
        apply(NL, &rays[6 * i], l);
        apply(NR, &rays[6 * i + 3], r);
        for (int a = 0; a < 3; a++)
            for (int b = 0; b < 3; b++) row[3 * a + b] = r[a] * l[b];
        for (int a = 0; a < 9; a++)
            for (int b = 0; b < 9; b++) AtA[a][b] += row[a] * row[b];
    }
    qmSingularValueDecomposition svd(AtA);
    // A null space of more than one dimension (points on a plane or a line)
    // leaves E undetermined.
    if (!(svd.w[7] > 1e-9 * svd.w[0])) {
        fail(why, "the points do not determine the essential matrix");
        return 1;
    }
    // E = NR' E' NL
    qmMatrix En(3, 3), E(3, 3), tmp(3, 3), L(3, 3, &NL[0][0]), Rn(3, 3, &NR[0][0]);
    for (int k = 0; k < 9; k++) En.array[k] = svd.V[k][8];
    tmp.setMultiply(En, L);
    E.setTMultiply(Rn, tmp);
    qmSingularValueDecomposition e(E);
    qmMatrix U(e.U), V(e.V);
    if (det3(U) < 0) U.setScaleEq(-1);
    if (det3(V) < 0) V.setScaleEq(-1);
    const real Wd[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    qmMatrix W(3, 3, Wd), UW(3, 3), rotation(3, 3);
    int bestCount = -1;
    for (int flip = 0; flip < 2; flip++) {
        // R = U W V' or U W' V'
        if (flip)
            UW.setMultiplyT(U, W);
        else
            UW.setMultiply(U, W);
        rotation.setMultiplyT(UW, V);
        for (int sign = -1; sign <= 1; sign += 2) {
            Rig rig;
            for (int a = 0; a < 3; a++) {
                rig.T[a] = sign * U[a][2];
                for (int b = 0; b < 3; b++) rig.R[a][b] = rotation[a][b];
            }
            const int count = inFront(rig, rays);
            if (count > bestCount) {
                bestCount = count;
                best = rig;
            }
        }
    }
    if (bestCount < n / 2) {
        fail(why, "no decomposition of the essential matrix puts the points in front");
        return 1;
    }
    return 0;
}

// (x_R' E x_L)^2 over the squared gradient of x_R' E x_L: the first-order
// distance of a correspondence from the epipolar constraint, E = [T]x R.
real sampson(const Rig& rig, const real* l, const real* r) {
    const real* t = rig.T;
    const real tx[3][3] = {{0, -t[2], t[1]}, {t[2], 0, -t[0]}, {-t[1], t[0], 0}};
    real E[3][3];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
            E[a][b] = tx[a][0] * rig.R[0][b] + tx[a][1] * rig.R[1][b] + tx[a][2] * rig.R[2][b];
    real El[3], Etr[3];
    for (int a = 0; a < 3; a++) {
        El[a] = E[a][0] * l[0] + E[a][1] * l[1] + E[a][2] * l[2];
        Etr[a] = E[0][a] * r[0] + E[1][a] * r[1] + E[2][a] * r[2];
    }
    const real c = r[0] * El[0] + r[1] * El[1] + r[2] * El[2];
    const real g = El[0] * El[0] + El[1] * El[1] + Etr[0] * Etr[0] + Etr[1] * Etr[1];
    return g > 0 ? c * c / g : HUGE_VAL;
}

// Least median of squares over eight-point samples: the rig whose median
// Sampson distance is smallest, so that wrong matches (up to nearly half)
// do not bend the start. The samples are drawn the same way every time.
int medianEssential(const std::vector<real>& rays, Rig& best) {
    const int n = int(rays.size() / 6);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::vector<real> subset(48), distance(n);
    real bestMedian = HUGE_VAL;
    for (int sample = 0; sample < 200; sample++) {
        int chosen[8];
        for (int k = 0; k < 8;) {
            chosen[k] = pick(rng);
            if (std::find(chosen, chosen + k, chosen[k]) == chosen + k) k++;
        }
        for (int k = 0; k < 8; k++)
            std::copy(&rays[6 * chosen[k]], &rays[6 * chosen[k]] + 6, &subset[6 * k]);
        Rig rig;
        if (essentialFromRays(subset, rig, nullptr)) continue;
        for (int i = 0; i < n; i++) distance[i] = sampson(rig, &rays[6 * i], &rays[6 * i + 3]);
        std::nth_element(distance.begin(), distance.begin() + n / 2, distance.end());
        if (distance[n / 2] < bestMedian) {
            bestMedian = distance[n / 2];
            best = rig;
        }
    }
    return bestMedian < HUGE_VAL ? 0 : 1;
}

// How well the points fix the rig at x: the smallest over the largest
// eigenvalue of the rig's normal matrix once the depths are eliminated,
// each parameter scaled to unit diagonal. Near zero when the points cannot
// tell some turn or shift of the rig apart (the same few points over and
// over, say).
real determinedness(noErfRelativeOrientation& f, const qmVectorRef& x) {
    const int m = f.getResidualCount();
    qmMatrix J(m, 6);
    qmVector single(m);
    std::vector<int> column(m);
    f.compactJacobian(x, J, single, column);
    real S[6][6] = {};
    for (int i = 0; i < m; i += 2) {
        const real* rows[2] = {J[i], J[i + 1]};
        const bool depth = column[i] >= 0;
        real b[6] = {}, cc = 0;
        for (int h = 0; h < 2; h++) {
            const real* row = rows[h];
            for (int a = 0; a < 6; a++)
                for (int k = 0; k < 6; k++) S[a][k] += row[a] * row[k];
            if (depth) {
                const real rc = single[i + h];
                cc += rc * rc;
                for (int a = 0; a < 6; a++) b[a] += row[a] * rc;
            }
        }
        if (cc > 0)
            for (int a = 0; a < 6; a++)
                for (int k = 0; k < 6; k++) S[a][k] -= b[a] * b[k] / cc;
    }
    qmMatrix scaled(6, 6);
    for (int a = 0; a < 6; a++)
        for (int k = 0; k < 6; k++) {
            const real d = std::sqrt(S[a][a] * S[k][k]);
            scaled[a][k] = d > 0 ? S[a][k] / d : 0;
        }
    qmVector values(6);
    qmMatrix vectors(6, 6);
    qmEigenStructure::eigenSymmetric(scaled, values, vectors);
    real lo = HUGE_VAL, hi = 0;
    for (int a = 0; a < 6; a++) {
        lo = std::min(lo, values[a]);
        hi = std::max(hi, values[a]);
    }
    return hi > 0 ? std::max(real(0), lo) / hi : 0;
}

// Student's t quantile at the normal's three standard deviations (one-sided
// 0.99865) for `dof` degrees of freedom, over three: how much wider a
// radius must be when the residual variance comes from that few residuals.
// The asymptotic series in 1/dof, within 3 % from 3 degrees of freedom on;
// below that the variance says too little and the answer is HUGE_VAL.
real widening(int dof) {
    if (dof < 3) return HUGE_VAL;
    const real z = 3, z2 = z * z, n = dof;
    const real g1 = (z2 + 1) * z / 4;
    const real g2 = ((5 * z2 + 16) * z2 + 3) * z / 96;
    const real g3 = (((3 * z2 + 19) * z2 + 17) * z2 - 15) * z / 384;
    const real g4 = ((((79 * z2 + 776) * z2 + 1482) * z2 - 1920) * z2 - 945) * z / 92160;
    return (z + g1 / n + g2 / (n * n) + g3 / (n * n * n) + g4 / (n * n * n * n)) / z;
}

// Weight zero for the points more than six robust standard deviations off
// the fit, one for the rest; 1 when they are to be fitted again. The scale
// is 1.4826 times the median length of a point's residual pair, widened by
// sqrt(n / (n - 5)) for the share of each point's residual that its own
// depth and the rig absorb. Below 30 points all keep weight one and the fit
// stands (0): too few to tell a wrong match from noise, and one kept widens
// the bound, where dropping a good point makes the rest look surer than
// they are, and where a plain fit would let a wrong match pull the rig.
int keepInliers(const qmVectorRef& residuals, qmVectorRef& w) {
    const int n = residuals.getLength() / 2;
    w.setConst(1.0);
    if (n < 30) return 0;
    std::vector<real> e(n), sorted;
    for (int i = 0; i < n; i++) e[i] = std::hypot(residuals[2 * i], residuals[2 * i + 1]);
    sorted = e;
    std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.end());
    const real limit = 6 * 1.4826 * sorted[n / 2] * std::sqrt(real(n) / (n - 5));
    for (int i = 0; i < n; i++)
        if (limit > 0 && e[i] > limit) w[2 * i] = w[2 * i + 1] = 0;
    return 1;
}

// Standard deviations in radians of the rotation's angle and of the
// direction of Tc, from the covariance of the rig's free parameters (T_x,
// T_y, beta T_z, three angles turning R in its own frame). Each is the root
// of the trace over the two or three directions it can err in, so that
// three of them bound the error at 99.7 % or more whether the spread is
// round or flat.
void deviations(const noErfRelativeOrientation& f, const qmVectorRef& x, const qmMatrixRef& cov,
                real& rotation, real& direction) {
    rotation = std::sqrt(std::max(real(0), cov[3][3] + cov[4][4] + cov[5][5]));
    real data[9], tc[3];
    qmMatrixRef R(3, 3, data);
    qmVectorRef Tc(3, tc);
    f.getRotation(x, R);
    f.getTranslation(x, Tc);
    // Tc = T - c R e_z + c e_z; a turn w moves R e_z by R (w x e_z).
    const real c = 1 / f.beta;
    real D[3][6] = {};
    for (int i = 0; i < 3; i++) {
        D[i][i] = i == 2 ? c : 1;
        D[i][3] = c * R[i][1];
        D[i][4] = -c * R[i][0];
    }
    real C[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            real sum = 0;
            for (int a = 0; a < 6; a++)
                for (int b = 0; b < 6; b++) sum += D[i][a] * cov[a][b] * D[j][b];
            C[i][j] = sum;
        }
    // The part of C across the direction d = Tc / |Tc|, over |Tc|^2.
    const real t2 = tc[0] * tc[0] + tc[1] * tc[1] + tc[2] * tc[2];
    real along = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) along += tc[i] * C[i][j] * tc[j];
    const real across = C[0][0] + C[1][1] + C[2][2] - along / t2;
    direction = t2 > 0 ? std::sqrt(std::max(real(0), across / t2)) : HUGE_VAL;
}

// The angle in degrees between rotations A and B, and between directions a
// and b.
real rotationDegrees(const qmMatrixRef& A, const qmMatrixRef& B) {
    real trace = 0;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) trace += A[k][i] * B[k][i];
    return std::acos(std::max(real(-1), std::min(real(1), (trace - 1) / 2))) * 180 / kPi;
}

real directionDegrees(const qmVectorRef& a, const qmVectorRef& b) {
    const real c = a.getInnerProduct(b) / std::sqrt(a.getInnerProduct(a) * b.getInnerProduct(b));
    return std::acos(std::max(real(-1), std::min(real(1), c))) * 180 / kPi;
}

}  // namespace

noStereoCalibration::noStereoCalibration()
    : betaLeft(1),
      betaRight(1),
      baseline(1),
      minPoints(8),
      minLineSpread(0.01),
      minDepthSpread(0.01),
      minDeterminedness(1e-10),
      maxUncertainty(0.5),
      status(noStatus::NotRun),
      steps(0),
      starts(0),
      points(0),
      rms(0),
      R(3, 3),
      T(3),
      axisAngle(0),
      rotationUncertainty(-1),
      directionUncertainty(-1),
      pointsWanted(0) {
    R.setDiagonal(1.0);
    T.setConst(0.0);
}

int noStereoCalibration::essentialMatrix(const qmVectorRef& uL, const qmVectorRef& vL,
                                         const qmVectorRef& uR, const qmVectorRef& vR,
                                         real betaLeft, real betaRight, qmMatrixRef& R,
                                         qmVectorRef& T, std::string* why) {
    const int n = uL.getLength();
    if (n < 8 || vL.getLength() != n || uR.getLength() != n || vR.getLength() != n) {
        fail(why, "the eight-point method needs at least 8 points in four vectors of one length");
        return 1;
    }
    Rig rig;
    if (essentialFromRays(raysOf(uL, vL, uR, vR, betaLeft, betaRight), rig, why)) return 1;
    for (int a = 0; a < 3; a++) {
        T[a] = rig.T[a];
        for (int b = 0; b < 3; b++) R[a][b] = rig.R[a][b];
    }
    return 0;
}

int noStereoCalibration::calibrate(const qmVectorRef& uL, const qmVectorRef& vL,
                                   const qmVectorRef& uR, const qmVectorRef& vR, std::string* why) {
    const int n = uL.getLength();
    points = n;
    steps = 0;
    starts = 0;
    rms = 0;
    rotationUncertainty = directionUncertainty = -1;
    pointsWanted = 0;
    status = noStatus::Degenerate;
    if (vL.getLength() != n || uR.getLength() != n || vR.getLength() != n) {
        fail(why, "the four coordinate vectors differ in length");
        return 1;
    }
    if (n < minPoints || n < 8) {
        fail(why, "too few correspondences: " + std::to_string(n) + ", need at least " +
                      std::to_string(std::max(8, minPoints)));
        return 1;
    }
    if (!allFinite(uL) || !allFinite(vL) || !allFinite(uR) || !allFinite(vR)) {
        fail(why, "a coordinate is not a finite number");
        return 1;
    }
    if (!(betaLeft > 0) || !(betaRight > 0) || !(baseline > 0)) {
        fail(why, "beta and the baseline must be positive");
        return 1;
    }
    if (lineSpread(uL, vL) < minLineSpread || lineSpread(uR, vR) < minLineSpread) {
        fail(why, "the points lie on a line");
        return 1;
    }

    // The right view as seen by a camera with the left beta, so that one
    // beta serves both (the same centre, another focal length).
    const real toLeft = betaRight / betaLeft;
    qmVector uR1(uR), vR1(vR);
    uR1.setScaleEq(toLeft);
    vR1.setScaleEq(toLeft);
    const std::vector<real> rays = raysOf(uL, vL, uR, vR, betaLeft, betaRight);

    std::vector<Rig> candidates;
    Rig linear;
    if (essentialFromRays(rays, linear, nullptr) == 0) candidates.push_back(linear);
    if (n > 8 && medianEssential(rays, linear) == 0) candidates.push_back(linear);
    const int linearCount = int(candidates.size());
    for (real sideways : {real(-1), real(1)})
        for (real yaw : {real(0), real(20), real(-20), real(40), real(-40)}) {
            Rig rig;
            rotationAboutY(sideways < 0 ? yaw : -yaw, rig.R);
            rig.T[0] = sideways;
            rig.T[1] = rig.T[2] = 0;
            candidates.push_back(rig);
        }

    noErfRelativeOrientation f;
    f.denseJacobian = false;
    f.init(uL, vL, uR1, vR1);
    f.beta = betaLeft;
    noIterativeReweightedLeastSquares irls;
    // The compact form: memory and time linear in the points.
    irls.init(f, true);
    qmMatrix Rstart(3, 3), cov(6, 6);
    qmVector Tstart(3), best(f.getStateLength()), bestR(2 * n);
    real bestRotation = HUGE_VAL, bestDirection = HUGE_VAL;
    std::vector<real> score(n);
    real bestScore = HUGE_VAL;
    noStatus bestStatus = noStatus::NotRun;
    int bestSteps = 0;
    bool singular = false;
    for (size_t c = 0; c < candidates.size(); c++) {
        // Past the linear start only while no good result is in hand.
        if (int(c) >= linearCount && bestStatus == noStatus::Converged) break;
        const Rig& start = candidates[c];
        for (int a = 0; a < 3; a++) {
            Tstart[a] = start.T[a];
            for (int b = 0; b < 3; b++) Rstart[a][b] = start.R[a][b];
        }
        f.setStart(irls.x, Rstart, Tstart);
        irls.setRobustDefaults();
        // Wrong matches slow the first rounds; the steps are cheap.
        irls.maxIterations = 300;
        // A floor far below what a point's depth column brings, so that a
        // wrong match driven toward infinity, where its depth no longer
        // shows, does not make the normal matrix singular.
        irls.Dseparable.setConst(1e-10);
        irls.estimate();
        starts++;
        if (irls.status == noStatus::Singular || irls.status == noStatus::Degenerate) {
            singular = true;
            continue;
        }
        // A result counts when nearly every point is in front of both
        // cameras; among those the smallest median residual wins.
        Rig got;
        qmMatrix Rg(3, 3);
        qmVector Tg(3);
        f.getRotation(irls.x, Rg);
        f.getTranslation(irls.x, Tg);
        for (int a = 0; a < 3; a++) {
            got.T[a] = Tg[a];
            for (int b = 0; b < 3; b++) got.R[a][b] = Rg[a][b];
        }
        if (inFront(got, rays) < 0.9 * n) continue;
        for (int i = 0; i < n; i++) score[i] = std::hypot(irls.r[2 * i], irls.r[2 * i + 1]);
        std::nth_element(score.begin(), score.begin() + n / 2, score.end());
        const real median = score[n / 2];
        const bool better =
            (irls.status == noStatus::Converged) > (bestStatus == noStatus::Converged) ||
            ((irls.status == noStatus::Converged) == (bestStatus == noStatus::Converged) &&
             median < bestScore);
        if (better) {
            bestScore = median;
            bestStatus = irls.status;
            bestSteps = irls.steps;
            best.copy(irls.x);
            bestR.copy(irls.r);
        }
    }
    if (bestStatus == noStatus::NotRun) {
        status = singular ? noStatus::Degenerate : noStatus::NotConverged;
        fail(why, singular
                      ? "the correspondences do not determine the rig"
                      : "no start converged to a rig with the points in front of both cameras");
        return 1;
    }

    // The final fit: plain least squares over the points the robust fit
    // keeps, whose covariance tells the truth where that of the Cauchy
    // weights does not: they tame the noise of good points too, and the
    // result looks surer than it is. With few points the robust fit stands
    // and the covariance is that of equal weights at it (no step taken).
    irls.x.copy(best);
    irls.setRobustDefaults();
    irls.reweightRounds = 0;
    irls.Dseparable.setConst(1e-10);
    const int refit = keepInliers(bestR, irls.w);
    irls.maxIterations = refit ? 300 : 0;
    irls.estimate();
    if (irls.status == noStatus::Converged || (!refit && irls.status == noStatus::NotConverged)) {
        best.copy(irls.x);
        bestR.copy(irls.r);
        bestSteps += irls.steps;
        if (irls.covariance(cov) == 0) {
            deviations(f, best, cov, bestRotation, bestDirection);
            const real k = 3 * widening(irls.degreesOfFreedom) * 180 / kPi;
            bestRotation *= k;
            bestDirection *= k;
        }
    }

    if (!(determinedness(f, best) > minDeterminedness)) {
        status = noStatus::Degenerate;
        fail(why, "the points do not determine the rig (too few distinct positions?)");
        return 1;
    }
    qmMatrix Rg(3, 3);
    qmVector Tc(3), Z(n);
    f.getRotation(best, Rg);
    f.getTranslation(best, Tc);
    const real scale = baseline / std::sqrt(Tc.getInnerProduct(Tc));
    real mean = 0, square = 0;
    for (int i = 0; i < n; i++) {
        Z[i] = scale * f.getDepth(best, i);
        mean += Z[i];
        square += Z[i] * Z[i];
    }
    mean /= n;
    const real sd = std::sqrt(std::max(real(0), square / n - mean * mean));
    if (!(sd > minDepthSpread * std::fabs(mean))) {
        status = noStatus::Degenerate;
        fail(why, "no depth spread: the points lie at one depth");
        return 1;
    }
    // Errors that wander with time, or that differ by part, break the white
    // noise the covariance assumes; the spread of the rigs of independent
    // runs of frames does not. The bound is the larger of the two.
    real blockRotation = 0, blockDirection = 0;
    if (blockSpread(uL, vL, uR1, vR1, irls.w, Rg, Tc, blockRotation, blockDirection) == 0) {
        bestRotation = std::max(bestRotation, blockRotation);
        bestDirection = std::max(bestDirection, blockDirection);
    } else if (n >= kBlocks * kBlockPoints) {
        // A run of frames whose own fit does not settle: no bound holds.
        bestRotation = bestDirection = HUGE_VAL;
    }
    R.copy(Rg);
    T.setScale(scale, Tc);
    depths.set(Z);
    rms = std::sqrt(bestR.getInnerProduct(bestR) / (2 * n)) / toLeft;
    axisAngle = std::acos(std::max(real(-1), std::min(real(1), R[2][2]))) * 180 / kPi;
    steps = bestSteps;
    status = bestStatus;
    rotationUncertainty = bestRotation;
    directionUncertainty = bestDirection;
    if (status != noStatus::Converged) {
        fail(why, "the estimate did not converge within its steps");
        return 1;
    }
    const real worst = std::max(rotationUncertainty, directionUncertainty);
    if (!(worst <= maxUncertainty)) {
        status = noStatus::Uncertain;
        char text[320];
        if (std::isfinite(worst)) {
            // The uncertainty shrinks as one over the root of the count.
            const real ratio = worst / maxUncertainty;
            pointsWanted = int(std::min(real(1e9), std::ceil(n * ratio * ratio)));
            std::snprintf(text, sizeof text,
                          "uncertain: the rotation may be off by %.2g degrees and the direction "
                          "of T by %.2g, more than the %.2g asked for; about %d correspondences "
                          "of this spread (%d more), or points spread wider in depth and across "
                          "both views, would do",
                          rotationUncertainty, directionUncertainty, maxUncertainty, pointsWanted,
                          pointsWanted - n);
        } else {
            std::snprintf(text, sizeof text,
                          "uncertain: how far the rig may be off cannot be told (too few points "
                          "beyond the unknowns, or a final fit that did not settle)");
        }
        fail(why, text);
        return 1;
    }
    return 0;
}

// Bounds (degrees, as rotationUncertainty and directionUncertainty) from the
// spread of the rigs fitted to kBlocks runs of consecutive points (frames
// in time), each started from the rig of all (R, Tc) and weighted as the
// final fit (w). With independent runs the variance of the whole estimate
// is the sum of the squared differences over kBlocks (kBlocks - 1). 0 with
// the bounds; 1 when there are too few points, or a run's fit fails.
int noStereoCalibration::blockSpread(const qmVectorRef& uL, const qmVectorRef& vL,
                                     const qmVectorRef& uR, const qmVectorRef& vR,
                                     const qmVectorRef& w, const qmMatrixRef& R,
                                     const qmVectorRef& Tc, real& rotation, real& direction) const {
    const int n = uL.getLength();
    if (n < kBlocks * kBlockPoints) return 1;
    real rotationSquares = 0, directionSquares = 0;
    qmMatrix Rb(3, 3);
    qmVector Tb(3);
    for (int b = 0; b < kBlocks; b++) {
        const int first = int(long(b) * n / kBlocks), end = int(long(b + 1) * n / kBlocks);
        std::vector<real> c[4];
        std::vector<real> weight;
        for (int i = first; i < end; i++) {
            if (w[2 * i] == 0) continue;
            c[0].push_back(uL[i]);
            c[1].push_back(vL[i]);
            c[2].push_back(uR[i]);
            c[3].push_back(vR[i]);
            weight.push_back(w[2 * i]);
        }
        const int m = int(weight.size());
        if (m < kBlockPoints) return 1;
        noErfRelativeOrientation g;
        g.denseJacobian = false;
        g.init(qmVectorRef(m, c[0].data()), qmVectorRef(m, c[1].data()),
               qmVectorRef(m, c[2].data()), qmVectorRef(m, c[3].data()));
        g.beta = betaLeft;
        noIterativeReweightedLeastSquares irls;
        irls.init(g, true);
        g.setStart(irls.x, R, Tc);
        irls.setRobustDefaults();
        irls.reweightRounds = 0;
        irls.maxIterations = 100;
        irls.Dseparable.setConst(1e-10);
        for (int i = 0; i < m; i++) irls.w[2 * i] = irls.w[2 * i + 1] = weight[i];
        irls.estimate();
        if (irls.status != noStatus::Converged) return 1;
        g.getRotation(irls.x, Rb);
        g.getTranslation(irls.x, Tb);
        const real dr = rotationDegrees(Rb, R), dd = directionDegrees(Tb, Tc);
        rotationSquares += dr * dr;
        directionSquares += dd * dd;
    }
    const real runs = kBlocks * (kBlocks - 1);
    rotation = 3 * widening(3 * (kBlocks - 1)) * std::sqrt(rotationSquares / runs);
    direction = 3 * widening(2 * (kBlocks - 1)) * std::sqrt(directionSquares / runs);
    return 0;
}
