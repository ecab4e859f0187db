/*
 * Predicts where points of the left image land in the right one for a given rig and depths, and
 * gives an estimator the residuals, derivatives and update rule to fit both. Residuals and
 * derivatives both start from `predict`, so a change to the model has to be carried into `rows` as
 * well. The dense and compact Jacobians are two layouts of what `rows` returns, with depth columns
 * numbered by `setFixedPoints`, which `add` reads too. Call `init` first, then set beta if it is
 * not 1, then build a start with `setStart`, which uses beta and the point count.
 */
#include "qmNonlinearOptimize/noErfRelativeOrientation.h"

#include <cmath>
#include <iostream>

#include "DivozAdor/qmUnitQuaternion.h"

namespace {

real clamp(real w) {
    const real lim = noErfRelativeOrientation::AngLim;
    return w < -lim ? -lim : (w > lim ? lim : w);
}

// q turned further by the small angles w in its own frame: q (x) d with
// d = (sqrt(1 - |w/2|^2), w/2), w clamped; renormalised.
void updateQuaternion(const qmUnitQuaternionRef& q, const real* w, qmUnitQuaternionRef& out) {
    real d[4];
    d[1] = clamp(w[0]) / 2;
    d[2] = clamp(w[1]) / 2;
    d[3] = clamp(w[2]) / 2;
    // The clamp keeps the root real: with three angles at 0.35 the sum of squares is 3 * 0.175^2 =
    // 0.092, leaving d[0] = 0.953.
    d[0] = std::sqrt(1 - d[1] * d[1] - d[2] * d[2] - d[3] * d[3]);
    // d stands on the right so that the turn is in q's own frame, the one `rows` differentiates
    // in; swapping the factors would make the Jacobian describe a different update.
    out.setMultiply(q, qmUnitQuaternionRef(d));
    const real norm = std::sqrt(out.getInnerProduct(out));
    out.setScaleEq(1 / norm);
}

void rotationOf(const qmVectorRef& x, real R[3][3]) {
    real data[9];
    qmMatrixRef m(3, 3, data);
    qmUnitQuaternionRef(x.array + 3).getRotationMatrix(m);
    for (int i = 0; i < 9; i++) R[i / 3][i % 3] = data[i];
}

void rotate(const real R[3][3], const real p[3], real out[3]) {
    for (int i = 0; i < 3; i++) out[i] = R[i][0] * p[0] + R[i][1] * p[1] + R[i][2] * p[2];
}

// Point i at depth x[7 + i] back-projected from the left image (P), and the
// unnormalised right image s, whose (s_x/s_z, s_y/s_z) is the prediction.
// x2 = beta T_z, so s_z = 1 + beta (Q_z + T_z) with Q = R P.
void predict(const qmVectorRef& x, const real R[3][3], real beta, real u, real v, real Z, real P[3],
             real s[3]) {
    // With beta = 1, u = 0.5 and Z = 2 this gives P[0] = 1.5; an identity rotation and zero
    // translation then give s_z = 3 and the prediction 1.5 / 3 = 0.5, the left coordinate again.
    P[0] = u * (1 + beta * Z);
    P[1] = v * (1 + beta * Z);
    P[2] = Z;
    real Q[3];
    rotate(R, P, Q);
    s[0] = x[0] + Q[0];
    s[1] = x[1] + Q[1];
    // x[2] already carries the factor beta, so it is added as it is, while Q[2] still needs it.
    s[2] = x[2] + beta * Q[2] + 1;
}

}  // namespace

noErfRelativeOrientation::noErfRelativeOrientation()
    : pointCount(0), beta(1.0), fixedCount(0), denseJacobian(true) {}

void noErfRelativeOrientation::refuse(const char* where, const std::string& why) {
    setupStatus = noStatus::Degenerate;
    setupWhy = why;
    std::cerr << where << "ERROR: " << why << std::endl;
}

void noErfRelativeOrientation::init(const qmVectorRef& uLIn, const qmVectorRef& vLIn,
                                    const qmVectorRef& uRIn, const qmVectorRef& vRIn) {
    const int n = uLIn.getLength();
    if (n < 1 || vLIn.getLength() != n || uRIn.getLength() != n || vRIn.getLength() != n) {
        refuse("noErfRelativeOrientation::init: ",
               "the four coordinate vectors must have the same, non-zero length");
        return;
    }
    pointCount = n;
    uL.set(uLIn);
    vL.set(vLIn);
    uR.set(uRIn);
    vR.set(vRIn);
    // A caller's own beta is lost here, so it has to be assigned after init.
    beta = 1.0;
    fixedCount = 0;
    fixedIndex.clear();
    setFixedPoint(0);
}

void noErfRelativeOrientation::setFixedPoints(int count, const int indices[]) {
    if (count <= 0) {
        refuse("noErfRelativeOrientation::setFixedPoints: ",
               "attempt to fix " + std::to_string(count) + " points\n\tmust be > 0");
        return;
    }
    // Marks are kept in a local copy, 0 for free and -1 for held, so that a refusal halfway leaves
    // the old set in force.
    std::vector<int> column(pointCount, 0);
    for (int k = 0; k < count; k++) {
        const int i = indices[k];
        if (i < 0 || i >= pointCount || column[i] < 0) {
            refuse("noErfRelativeOrientation::setFixedPoints: ",
                   "point " + std::to_string(i) +
                       (i < 0 || i >= pointCount ? " is not one of the " : " given twice among ") +
                       std::to_string(pointCount) + " points");
            return;
        }
        column[i] = -1;
    }
    // Free depths are numbered without gaps after the six rig columns: four points with point 1
    // held get 6, -1, 7, 8, and p = 4 - 1 + 6 = 9.
    int next = 6;
    for (int i = 0; i < pointCount; i++)
        if (column[i] == 0) column[i] = next++;
    setupStatus = noStatus::NotRun;
    setupWhy.clear();
    fixedIndex.assign(indices, indices + count);
    fixedCount = count;
    depthColumn.swap(column);
    noErrorFunction::init(2 * pointCount, pointCount + 7, pointCount - fixedCount + 6,
                          denseJacobian);
}

void noErfRelativeOrientation::setFixedPoint(int index) { setFixedPoints(1, &index); }

qmVectorRef& noErfRelativeOrientation::operator()(const qmVectorRef& x) {
    real R[3][3];
    rotationOf(x, R);
    for (int i = 0; i < pointCount; i++) {
        real P[3], s[3];
        predict(x, R, beta, uL[i], vL[i], x[7 + i], P, s);
        errorVector[2 * i] = uR[i] - s[0] / s[2];
        errorVector[2 * i + 1] = vR[i] - s[1] / s[2];
    }
    return errorVector;
}

// Point i's two rows: the six rig columns into ru[0..5], rv[0..5] and its
// depth's into du, dv.
void noErfRelativeOrientation::rows(const qmVectorRef& x, const real R[3][3], int i, real* ru,
                                    real* rv, real& du, real& dv) const {
    real P[3], s[3];
    predict(x, R, beta, uL[i], vL[i], x[7 + i], P, s);
    const real iz = 1 / s[2];

    // d(s_x/s_z, s_y/s_z) for a change ds of s.
    auto derivative = [&](const real ds[3], real& u, real& v) {
        // Quotient rule on s_x / s_z, negated because the residual is measured minus predicted.
        u = -((ds[0] - s[0] * iz * ds[2]) * iz);
        v = -((ds[1] - s[1] * iz * ds[2]) * iz);
    };
    auto chain = [&](const real ds[3], int column) { derivative(ds, ru[column], rv[column]); };
    const real ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    chain(ex, 0);
    chain(ey, 1);
    // No beta here: the parameter is beta T_z itself, so it moves s_z one for one.
    chain(ez, 2);

    // Turning the rotation by w in its own frame: dQ/dw_k = R (e_k x P).
    const real cross[3][3] = {{0, -P[2], P[1]}, {P[2], 0, -P[0]}, {-P[1], P[0], 0}};
    for (int k = 0; k < 3; k++) {
        real dQ[3];
        rotate(R, cross[k], dQ);
        const real ds[3] = {dQ[0], dQ[1], beta * dQ[2]};
        chain(ds, 3 + k);
    }

    // Derivative of P in `predict` with respect to Z; a deeper point also moves sideways along its
    // ray.
    const real dP[3] = {uL[i] * beta, vL[i] * beta, 1};
    real dQ[3];
    rotate(R, dP, dQ);
    const real ds[3] = {dQ[0], dQ[1], beta * dQ[2]};
    derivative(ds, du, dv);
}

qmMatrixRef& noErfRelativeOrientation::jacobian(const qmVectorRef& x) {
    sizeJacobian();
    // `rows` fills the six rig columns and at most one depth goes in beside them, so the other
    // columns need this clearing.
    jacobianMatrix.setConst(0.0);
    real R[3][3];
    rotationOf(x, R);
    for (int i = 0; i < pointCount; i++) {
        real* u = jacobianMatrix[2 * i];
        real* v = jacobianMatrix[2 * i + 1];
        real du, dv;
        rows(x, R, i, u, v, du, dv);
        if (depthColumn[i] >= 0) {
            u[depthColumn[i]] = du;
            v[depthColumn[i]] = dv;
        }
    }
    return jacobianMatrix;
}

int noErfRelativeOrientation::compactJacobian(const qmVectorRef& x, qmMatrixRef& dense,
                                              qmVectorRef& single, std::vector<int>& column) {
    real R[3][3];
    rotationOf(x, R);
    for (int i = 0; i < pointCount; i++) {
        real du, dv;
        rows(x, R, i, dense[2 * i], dense[2 * i + 1], du, dv);
        const int c = depthColumn[i];
        column[2 * i] = column[2 * i + 1] = c;
        single[2 * i] = c >= 0 ? du : 0;
        single[2 * i + 1] = c >= 0 ? dv : 0;
    }
    return 1;
}

qmVectorRef& noErfRelativeOrientation::add(const qmVectorRef& x, const qmVectorRef& dx) {
    for (int k = 0; k < 3; k++) stateVector[k] = x[k] + dx[k];
    qmUnitQuaternionRef out(stateVector.array + 3);
    updateQuaternion(qmUnitQuaternionRef(x.array + 3), dx.array + 3, out);
    for (int i = 0; i < pointCount; i++)
        stateVector[7 + i] = x[7 + i] + (depthColumn[i] >= 0 ? dx[depthColumn[i]] : 0);
    return stateVector;
}

void noErfRelativeOrientation::setStart(qmVectorRef& x, const qmMatrixRef& R, const qmVectorRef& Tc,
                                        const qmVectorRef& depths) const {
    const real c = 1 / beta;
    // T = Tc - (1 - R) (0, 0, c)
    for (int k = 0; k < 3; k++) x[k] = Tc[k] + R[k][2] * c - (k == 2 ? c : 0);
    x[2] *= beta;
    qmUnitQuaternionRef(x.array + 3).set(R);
    // Camera-centred depths lose the distance from the centre to the image plane: with beta = 0.5,
    // a depth of 10 is stored as 8.
    for (int i = 0; i < pointCount; i++) x[7 + i] = depths[i] - c;
}

int noErfRelativeOrientation::rayDepths(const real R[3][3], const real T[3], const real dL[3],
                                        const real dR[3], real& zL, real& zR) {
    // zL R dL + T = zR dR in the least-squares sense.
    real a[3];
    // Setting the gradient of |zL a + T - zR dR|^2 to zero gives two linear equations, aa zL - ab
    // zR = -at and bb zR - ab zL = bt, solved below by Cramer's rule.
    for (int k = 0; k < 3; k++) a[k] = R[k][0] * dL[0] + R[k][1] * dL[1] + R[k][2] * dL[2];
    const real aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
    const real bb = dR[0] * dR[0] + dR[1] * dR[1] + dR[2] * dR[2];
    const real ab = a[0] * dR[0] + a[1] * dR[1] + a[2] * dR[2];
    const real at = a[0] * T[0] + a[1] * T[1] + a[2] * T[2];
    const real bt = dR[0] * T[0] + dR[1] * T[1] + dR[2] * T[2];
    const real det = aa * bb - ab * ab;
    // det / (aa bb) is the squared sine of the angle between the rays, so the limit is about 1e-6
    // radian. The negated test also turns NaN away; zL and zR are then not assigned.
    if (!(det > 1e-12 * aa * bb)) return 0;
    zL = (-at * bb + ab * bt) / det;
    zR = (aa * bt - ab * at) / det;
    return 1;
}

int noErfRelativeOrientation::setStart(qmVectorRef& x, const qmMatrixRef& R,
                                       const qmVectorRef& Tc) const {
    const real t[3] = {Tc[0], Tc[1], Tc[2]};
    real r[3][3];
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 3; k++) r[j][k] = R[j][k];
    const real far = 10 * std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    int behind = 0;
    qmVector depths(pointCount);
    for (int i = 0; i < pointCount; i++) {
        const real dL[3] = {beta * uL[i], beta * vL[i], 1}, dR[3] = {beta * uR[i], beta * vR[i], 1};
        real Z, sR;
        // rayDepths must be evaluated first, as it assigns Z and sR just when it returns 1.
        if (rayDepths(r, t, dL, dR, Z, sR) && Z > 0 && sR > 0) {
            depths[i] = Z;
        } else {
            depths[i] = far;
            behind++;
        }
    }
    setStart(x, R, Tc, depths);
    return behind;
}

void noErfRelativeOrientation::getRotation(const qmVectorRef& x, qmMatrixRef& R) const {
    qmUnitQuaternion q(x[3], x[4], x[5], x[6]);
    q.setNormal();
    q.getRotationMatrix(R);
}

void noErfRelativeOrientation::getTranslation(const qmVectorRef& x, qmVectorRef& Tc) const {
    real data[9];
    qmMatrixRef R(3, 3, data);
    getRotation(x, R);
    const real c = 1 / beta;
    const real T[3] = {x[0], x[1], x[2] / beta};
    // The inverse of the shift in setStart, with the signs reversed; T_z was divided by beta
    // first.
    for (int k = 0; k < 3; k++) Tc[k] = T[k] - R[k][2] * c + (k == 2 ? c : 0);
}

real noErfRelativeOrientation::getDepth(const qmVectorRef& x, int i) const {
    return x[7 + i] + 1 / beta;
}
