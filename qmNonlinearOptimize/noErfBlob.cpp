/*
 * Fits an ellipsoidal blob to its images in two cameras, each image given as a mean and a 2 x 2
 * covariance. The state x holds the centre (0-2), a unit quaternion (3-6) and three axis lengths
 * (7-9); steps use nine parameters, with three angles in place of the quaternion. An init call
 * must supply the measurement and the stereo geometry first, after which computeLinearInit can
 * propose a starting state. operator() then gives predicted minus measured values, jacobian their
 * derivatives, and add applies a step. The last two share freeIndex, which maps the free
 * parameters to the nine.
 */
#include "qmNonlinearOptimize/noErfBlob.h"

#include <cmath>
#include <iostream>

#include "DivozAdor/qmAssert.h"
#include "DivozAdor/qmEigenStructure.h"
#include "qmComputeGeometry/cgTriangle.h"
#include "qmComputeGeometry/cgTriangleStereo.h"

// One switch shared by all objects: when it is not zero, jacobian and add print their intermediate
// values to stderr.
int noErfBlob::verbose = 0;

namespace {

// Work matrices live on the stack: no allocation per call, and re-entrant.
struct M3 {
    // The view refers to this array, so the M3 must outlive it. The array starts unset, which is
    // why callers clear L2 before filling its diagonal.
    real a[9];
    qmMatrixRef view() { return qmMatrixRef(3, 3, a); }
};

// (P S P')[0][0], [1][1], [0][1] for a 2 x 3 P and a symmetric 3 x 3 S.
void imageCovariance(const qmMatrixRef& P, const qmMatrixRef& S, real out[3]) {
    real PS[2][3];
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++)
            PS[i][j] = P[i][0] * S[0][j] + P[i][1] * S[1][j] + P[i][2] * S[2][j];
    // Multiplies row i of P S by row j of P. S is symmetric, so entry (1, 0) would equal (0, 1)
    // and is not computed.
    auto entry = [&](int i, int j) {
        return PS[i][0] * P[j][0] + PS[i][1] * P[j][1] + PS[i][2] * P[j][2];
    };
    out[0] = entry(0, 0);
    out[1] = entry(1, 1);
    out[2] = entry(0, 1);
}

// S = B L2 B'.
void blobCovariance(qmMatrixRef& S, const qmMatrixRef& B, const qmMatrixRef& L2) {
    // L2 carries squared lengths on its diagonal: with B the identity and lengths 1, 2, 3 the
    // result is diag(1, 4, 9).
    M3 BL;
    qmMatrixRef bl = BL.view();
    bl.setMultiply(B, L2);
    S.setMultiplyT(bl, B);
}

void printLabelled(const char* label, const qmMatrixRef& m) {
    std::cerr << label << std::endl << m << std::endl;
}

void printLabelled(const char* label, const qmVectorRef& v) {
    std::cerr << label << v << std::endl;
}

}  // namespace

// Starts with all nine parameters free and an identity transform between the cameras. inited stays
// 0 until one of the init calls has run, and computeLinearInit asserts on it.
noErfBlob::noErfBlob()
    : inited(0), measurement(10), covL(2, 2), covR(2, 2), beta(1.0), t(3), R(3, 3), freeCount(9) {
    measurement.setConst(0.0);
    covL.setConst(0.0);
    covR.setConst(0.0);
    t.setConst(0.0);
    q.setIdentity();
    q.getRotationMatrix(R);
    for (int i = 0; i < 9; i++) freeIndex[i] = i;
    noErrorFunction::init(10, 10, freeCount);
}

// The flags follow the order of a step: centre 0-2, rotation 3-5, lengths 6-8. Flags
// 1,1,1,0,0,0,0,0,1 give freeCount 4 and freeIndex 0, 1, 2, 8. The count is taken before anything
// is changed, so a refused call leaves the previous set in force.
void noErfBlob::setFree(const int flags[9]) {
    int count = 0;
    for (int i = 0; i < 9; i++) count += flags[i] != 0;
    if (count == 0) {
        // The base cannot hold a Jacobian without columns.
        setupStatus = noStatus::Degenerate;
        setupWhy = "no free parameter; free set unchanged";
        std::cerr << "noErfBlob::setFree: ERROR: " << setupWhy << std::endl;
        return;
    }
    // A valid set clears the status and text that an earlier refused call may have left.
    setupStatus = noStatus::NotRun;
    setupWhy.clear();
    freeCount = 0;
    for (int i = 0; i < 9; i++)
        if (flags[i]) freeIndex[freeCount++] = i;
    // The base is sized again because jacobian expects as many columns as there are free
    // parameters.
    noErrorFunction::init(10, 10, freeCount);
}

void noErfBlob::init(const qmVectorRef& meanL, const qmMatrixRef& cL, const qmVectorRef& meanR,
                     const qmMatrixRef& cR, const real b, const qmVectorRef& tr,
                     const qmUnitQuaternionRef& rot) {
    noErrorFunction::init(10, 10, freeCount);
    covL.copy(cL);
    covR.copy(cR);
    // Order of the ten values: mean u, v, then variances uu, vv and covariance uv, left camera
    // first. _forward writes the same order, so the two can be subtracted entry by entry. Only
    // [0][1] of each covariance is read, so cL and cR must be symmetric.
    measurement[0] = meanL[0];
    measurement[1] = meanL[1];
    measurement[2] = cL[0][0];
    measurement[3] = cL[1][1];
    measurement[4] = cL[0][1];
    measurement[5] = meanR[0];
    measurement[6] = meanR[1];
    measurement[7] = cR[0][0];
    measurement[8] = cR[1][1];
    measurement[9] = cR[0][1];
    initStereo(b, tr, rot);
}

void noErfBlob::init(const qmVectorRef& m, const real b, const qmVectorRef& tr,
                     const qmUnitQuaternionRef& rot) {
    noErrorFunction::init(10, 10, freeCount);
    measurement.copy(m);
    covL[0][0] = m[2];
    covL[1][1] = m[3];
    // Both off-diagonal entries are set because the packed form stores the covariance once while
    // covL is a full matrix, handed whole to the eigenvalue routine.
    covL[0][1] = covL[1][0] = m[4];
    covR[0][0] = m[7];
    covR[1][1] = m[8];
    covR[0][1] = covR[1][0] = m[9];
    initStereo(b, tr, rot);
}

void noErfBlob::initStereo(const real b, const qmVectorRef& tr, const qmUnitQuaternionRef& rot) {
    beta = b;
    t.copy(tr);
    q.copy(rot);
    // R is derived from q here and must stay in step with it: the projections use R, while
    // computeLinearInit passes on q.
    q.getRotationMatrix(R);
    inited = 1;
}

// X and rotation must already be in the camera's frame, and 1 + b Z must not be 0. The mean is
// exact for the centre; the covariance is carried through the projection's derivative there, a
// first-order approximation. For b = 0.5 and X = (1, 2, 2), d = 2 and the mean is (0.5, 1).
void noErfBlob::_forward(qmVectorRef& out, const qmVectorRef& X, const qmMatrixRef& rotation,
                         const qmMatrixRef& L2, real b) {
    const real d = 1.0 + b * X[2];
    out[0] = X[0] / d;
    out[1] = X[1] / d;
    real pData[6];
    qmMatrixRef P(2, 3, pData);
    cgTriangle::projectionJacobian(P, X, b);
    M3 sigma;
    qmMatrixRef S = sigma.view();
    blobCovariance(S, rotation, L2);
    real c2[3];
    imageCovariance(P, S, c2);
    out[2] = c2[0];
    out[3] = c2[1];
    out[4] = c2[2];
}

void noErfBlob::forward(qmVectorRef& out, const qmVectorRef& centre,
                        const qmUnitQuaternionRef& orientation, const qmVectorRef& L, real b) {
    M3 rot, l2;
    qmMatrixRef B = rot.view(), L2 = l2.view();
    orientation.getRotationMatrix(B);
    L2.setConst(0.0);
    // Lengths enter squared, so L and -L give the same image.
    for (int k = 0; k < 3; k++) L2[k][k] = L[k] * L[k];
    _forward(out, centre, B, L2, b);
}

void noErfBlob::forward(qmVectorRef& out, const qmVectorRef& x, real b) {
    const qmVectorRef centre(3, x.array), L(3, x.array + 7);
    forward(out, centre, qmUnitQuaternionRef(x.array + 3), L, b);
}

void noErfBlob::_forwardBoth(qmVectorRef& out, const qmVectorRef& x) const {
    M3 rot, l2, rotR;
    qmMatrixRef B = rot.view(), L2 = l2.view(), BR = rotR.view();
    qmUnitQuaternionRef(x.array + 3).getRotationMatrix(B);
    L2.setConst(0.0);
    for (int k = 0; k < 3; k++) L2[k][k] = x[7 + k] * x[7 + k];

    const qmVectorRef centre(3, x.array);
    // The two halves are views into out, so each camera's five values land in place. The left
    // camera's frame is the frame of the state; for the right one both the centre and the blob's
    // axes are turned by R, and only the centre is shifted by t.
    qmVectorRef left(5, out.array), right(5, out.array + 5);
    _forward(left, centre, B, L2, beta);

    real xr[3];
    qmVectorRef XR(3, xr);
    XR.setMultiply(R, centre);
    XR.setAddEq(t);
    BR.setMultiply(R, B);
    _forward(right, XR, BR, L2, beta);
}

qmVectorRef& noErfBlob::operator()(const qmVectorRef& x) {
    _forwardBoth(errorVector, x);
    // The sign is prediction minus measurement, so the derivative of the prediction that jacobian
    // returns is also that of the error.
    errorVector.setSubtractEq(measurement);
    return errorVector;
}

void noErfBlob::jacobian(qmMatrixRef& J, const qmVectorRef& x, real b, const qmVectorRef& tc,
                         const qmMatrixRef& Rc) {
    // Rows 0-1 keep these zeros in columns 3-8, since the image mean depends on neither rotation
    // nor lengths.
    J.setConst(0.0);
    const qmVectorRef centre(3, x.array);
    M3 rb, bc, sc;
    qmMatrixRef Rb = rb.view(), Bc = bc.view(), Sc = sc.view();
    qmUnitQuaternionRef(x.array + 3).getRotationMatrix(Rb);
    Bc.setMultiply(Rc, Rb);
    const real L[3] = {x[7], x[8], x[9]};
    const real l2[3] = {L[0] * L[0], L[1] * L[1], L[2] * L[2]};
    real l2Data[9] = {l2[0], 0, 0, 0, l2[1], 0, 0, 0, l2[2]};
    const qmMatrixRef L2(3, 3, l2Data);
    blobCovariance(Sc, Bc, L2);

    // Centre in the camera's frame and the projection's derivative there.
    real xc[3];
    qmVectorRef X(3, xc);
    X.setMultiply(Rc, centre);
    X.setAddEq(tc);
    real pData[6];
    qmMatrixRef P(2, 3, pData);
    cgTriangle::projectionJacobian(P, X, b);
    const real d = 1.0 + b * X[2];

    // Image mean: P Rc.
    real prcData[6];
    qmMatrixRef PRc(2, 3, prcData);
    PRc.setMultiply(P, Rc);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) J[i][j] = PRc[i][j];

    // Image covariance through P's dependence on the centre:
    // d(P S P')/dX_k = dP_k S P' + P S dP_k'.
    real g[3][3];  // g[k] = entries (uu, vv, uv) of d(P S P')/dX_k
    for (int k = 0; k < 3; k++) {
        // P has 1/d on its diagonal and -b X / d^2, -b Y / d^2 in its last column; each case fills
        // only the entries that vary with X_k. For b = 0.5 and X = (1, 2, 2), d = 2: a change in X
        // moves P[0][2] at rate -0.125, a change in Z moves it at 0.0625.
        real dP[2][3] = {{0, 0, 0}, {0, 0, 0}};
        if (k == 0) {
            dP[0][2] = -b / (d * d);
        } else if (k == 1) {
            dP[1][2] = -b / (d * d);
        } else {
            dP[0][0] = -b / (d * d);
            dP[1][1] = -b / (d * d);
            dP[0][2] = 2 * b * b * X[0] / (d * d * d);
            dP[1][2] = 2 * b * b * X[1] / (d * d * d);
        }
        // dPS = dP_k S, PS = P S; the derivative is dPS P' + PS dP'.
        real dPS[2][3], PS[2][3];
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 3; j++) {
                dPS[i][j] = dP[i][0] * Sc[0][j] + dP[i][1] * Sc[1][j] + dP[i][2] * Sc[2][j];
                PS[i][j] = P[i][0] * Sc[0][j] + P[i][1] * Sc[1][j] + P[i][2] * Sc[2][j];
            }
        auto term = [&](int i, int j) {
            real s = 0;
            for (int c = 0; c < 3; c++) s += dPS[i][c] * P[j][c] + PS[i][c] * dP[j][c];
            return s;
        };
        g[k][0] = term(0, 0);
        g[k][1] = term(1, 1);
        g[k][2] = term(0, 1);
    }
    // g is taken with respect to the centre in the camera's frame; multiplying by Rc turns it into
    // derivatives by the state's centre.
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 3; j++)
            J[2 + r][j] = g[0][r] * Rc[0][j] + g[1][r] * Rc[1][j] + g[2][r] * Rc[2][j];

    // Rotation columns. With A = P Rc Rb the image covariance is A D A', D
    // the blob-frame covariance, diagonal L^2 at w = 0; turning the blob by
    // w changes D by [w]x L2 - L2 [w]x.
    real aData[6];
    qmMatrixRef A(2, 3, aData);
    A.setMultiply(P, Bc);
    real combined[36];
    qmMatrixRef M(6, 6, combined);
    // A is passed for both cameras, since only the first three rows of the 6 x 6 result are used.
    cgTriangle::combineJacobians(M, A, A);
    const qmMatrixRef dC2_dD(3, 6, combined);  // the first camera's three rows
    real dDData[18] = {0};
    qmMatrixRef dD_dw(6, 3, dDData);
    // The diagonal of D does not change to first order, so its three rows stay zero. Squared
    // lengths 9, 4, 1 give 3, -8 and 5 here. Two equal lengths make the column of the third axis
    // zero, because turning about that axis leaves the blob unchanged.
    dD_dw[5][0] = l2[1] - l2[2];  // Dyz under a turn about x
    dD_dw[4][1] = l2[2] - l2[0];  // Dxz about y
    dD_dw[3][2] = l2[0] - l2[1];  // Dxy about z
    real dC2Data[9];
    qmMatrixRef dC2_dw(3, 3, dC2Data);
    dC2_dw.setMultiply(dC2_dD, dD_dw);
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 3; j++) J[2 + r][3 + j] = dC2_dw[r][j];

    // J is printed before the length columns are filled, so its columns 6-8 still show zeros.
    if (noErfBlob::verbose) {
        printLabelled("Rb= ", Rb);
        printLabelled("Rc= ", Rc);
        printLabelled("JRcRb= ", A);
        printLabelled("dC2_dD= ", dC2_dD);
        printLabelled("dD_dw= ", dD_dw);
        printLabelled("dC2_dw= ", dC2_dw);
        printLabelled("J (after dC2_dw)= ", J);
    }

    // Lengths: A D A' = sum_k L_k^2 a_k a_k', a_k column k of A.
    for (int k = 0; k < 3; k++) {
        // For L_k = 2 and a_k = (0.5, 0.1) the column is 1, 0.04, 0.2. A length of exactly 0 gives
        // a zero column.
        const real a0 = A[0][k], a1 = A[1][k];
        J[2][6 + k] = 2 * L[k] * a0 * a0;
        J[3][6 + k] = 2 * L[k] * a1 * a1;
        J[4][6 + k] = 2 * L[k] * a0 * a1;
    }
}

qmMatrixRef& noErfBlob::jacobian(const qmVectorRef& x) {
    real jl[45], jr[45], zero[3] = {0, 0, 0}, eye[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    qmMatrixRef JL(5, 9, jl), JR(5, 9, jr);
    // The left camera takes the identity and a zero shift. Both cameras get all nine columns
    // first; the free ones are picked out below.
    jacobian(JL, x, beta, qmVectorRef(3, zero), qmMatrixRef(3, 3, eye));
    jacobian(JR, x, beta, t, R);

    int columns = freeCount;
    // On a mismatch the smaller of the two widths is filled, which keeps the loop inside both the
    // matrix and freeIndex.
    if (jacobianMatrix.getWidth() != freeCount) {
        std::cerr << "noErfBlob::jacobian: ERROR: " << jacobianMatrix.getWidth() << ", "
                  << freeCount << std::endl;
        if (jacobianMatrix.getWidth() < columns) columns = jacobianMatrix.getWidth();
    }
    for (int k = 0; k < columns; k++)
        for (int i = 0; i < 5; i++) {
            jacobianMatrix[i][k] = JL[i][freeIndex[k]];
            jacobianMatrix[5 + i][k] = JR[i][freeIndex[k]];
        }
    return jacobianMatrix;
}

qmVectorRef& noErfBlob::add(const qmVectorRef& x, const qmVectorRef& dx) {
    real dx9Data[9] = {0};
    qmVectorRef dx9(9, dx9Data);
    // Spreads the step over all nine parameters; fixed ones keep a step of 0. With freeIndex 0, 1,
    // 2, 8 the entry dx[3] changes only the last length.
    for (int k = 0; k < freeCount; k++) dx9[freeIndex[k]] = dx[k];
    if (verbose) {
        printLabelled("x= ", x);
        printLabelled("dx= ", dx9);
        printLabelled("q(x)= ", qmVectorRef(4, x.array + 3));
        printLabelled("dw(x)= ", qmVectorRef(3, dx9Data + 3));
    }
    for (int i = 0; i < 3; i++) stateVector[i] = x[i] + dx9[i];
    // The rotation step is composed with the quaternion instead of being added to its four
    // numbers.
    qmUnitQuaternionRef(stateVector.array + 3)
        .setAddAngles(qmUnitQuaternionRef(x.array + 3), qmVectorRef(3, dx9Data + 3));
    if (verbose) printLabelled("q(xn)= ", qmVectorRef(4, stateVector.array + 3));
    // The quaternion has one number more than the rotation step, so step entry 6 + i belongs to
    // state entry 7 + i.
    for (int i = 0; i < 3; i++) stateVector[7 + i] = x[7 + i] + dx9[6 + i];
    return stateVector;
}

// Needs a prior init. The centre comes from both image means, but orientation and lengths from the
// left covariance alone.
void noErfBlob::computeLinearInit(qmVectorRef& x) const {
    qmAssert(inited);
    cgTriangleStereo triangle;
    triangle.setRightCoordinateTransform(t[0], t[1], t[2], q[0], q[1], q[2], q[3]);
    // Triangulate with the cameras' own inverse focal length.
    triangle.bL = beta;
    triangle.bR = beta;
    qmVectorRef centre(3, x.array);
    triangle.Point(measurement[0], measurement[1], measurement[5], measurement[6], centre, nullptr);

    real values[2], vectors[4];
    qmVectorRef lambda(2, values);
    qmMatrixRef V(2, 2, vectors);
    qmEigenStructure::eigenSymmetric2(covL, lambda, V);
    // Row 0 is the direction of the smaller eigenvalue.
    const real theta = std::atan2(V[0][1], V[0][0]);
    // Half-angle form of a turn by theta about the z axis, which takes the blob's first axis to
    // the direction in row 0. For direction (0, 1), x[3] and x[6] are both about 0.707.
    x[3] = std::cos(theta / 2);
    x[4] = 0.0;
    x[5] = 0.0;
    x[6] = std::sin(theta / 2);

    // Uses the depth just triangulated, so it must follow the Point call. The factor 1 + beta Z
    // undoes the shrinking by projection: with beta = 0.5, Z = 2 and eigenvalue 0.04, the length
    // is 0.2 * 2 * 0.894 = 0.358.
    const real k = (1.0 + beta * x[2]) * std::sqrt(0.8);
    x[7] = std::sqrt(lambda[0]) * k;
    x[8] = std::sqrt(lambda[1]) * k;
    // The left image says little about the extent in depth, so the mean of the other two lengths
    // serves as the start. If those are equal the blob starts as a sphere and the rotation columns
    // of the Jacobian are zero.
    x[9] = (x[7] + x[8]) * 0.5;
}
