/*
 * Triangulates what two calibrated cameras see and turns a pair of image ellipses into a 3-D mean
 * and covariance. Readers fill T, q, bL and bR and derive R from q, and the geometry methods then
 * only read that state. Point solves a 2 x 2 least-squares problem for the two ray parameters, and
 * PointAlt repeats it with matrix classes. An ellipse call runs Point, linearises both projections
 * there, stacks them into a 6 x 6 system and solves it by singular values. The static defaultSV,
 * svinvert and verbose are shared by all objects and steer that solve and its traces.
 */
#include "qmComputeGeometry/cgTriangle.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include "DivozAdor/qmSingularValueDecomposition.h"

// Zero drops a weak direction from the solution, which gives the minimum-norm answer; another
// value lets that direction in with this gain.
real cgTriangle::defaultSV = 0.0;
int cgTriangle::svinvert = 1;
int cgTriangle::verbose = 0;

namespace {

// Below this a singular value counts as zero.
constexpr real kSingularValueFloor = 0.001;

// bR (or the one beta of an estimate record) scales T2 in the files.
void unscaleTranslation(qmVectorRef& T, real beta) {
    // The bound is strict, so a beta of exactly 0.01 takes the message branch and T2 keeps its
    // file value. With beta 2 a stored 0.5 becomes 0.25.
    if (beta > 0.01)
        T[2] = T[2] / beta;
    else
        std::cerr << "oops in cgTriangle::scan" << std::endl;
}

// The closest points of the two rays by the general inversion; `point` is
// their midpoint in the right frame, the result the left ray parameter.
void my_triangle(const qmVectorRef& T, const qmMatrixRef& R, real bR, real bL, real uL, real vL,
                 real uR, real vR, qmVectorRef& point, real& sL) {
    real pointLData[3] = {uL, vL, 0}, rayLData[3] = {uL * bL, vL * bL, 1};
    real pointRData[3] = {uR, vR, 0}, rayRData[3] = {uR * bR, vR * bR, 1};
    qmVectorRef pointL(3, pointLData), rayL(3, rayLData), pointR(3, pointRData), rayR(3, rayRData);

    qmVector rayL_R(3), RpointL(3), y(3);
    rayL_R.setMultiply(R, rayL);
    RpointL.setMultiply(R, pointL);
    // y = pointR - T - R pointL
    y.setSubtract(pointR, T);
    y.setSubtractEq(RpointL);

    qmMatrix AtA(2, 2);
    // R keeps lengths, so the unrotated rayL serves for the squared length of R rayL. The minus
    // sign off the diagonal comes from the column -rayR in A = [R rayL, -rayR].
    AtA[0][0] = rayL.getInnerProduct(rayL);
    AtA[0][1] = -rayR.getInnerProduct(rayL_R);
    AtA[1][0] = AtA[0][1];
    AtA[1][1] = rayR.getInnerProduct(rayR);
    qmVector Aty(2), s(2);
    Aty[0] = rayL_R.getInnerProduct(y);
    Aty[1] = -rayR.getInnerProduct(y);

    if (cgTriangle::verbose)
        std::cerr << "my AtA (before invert)= " << std::endl << AtA << std::endl;
    // The determinant is zero for parallel rays, so the two rays must differ in direction for the
    // inverse to exist.
    AtA.setInvertEq();
    if (cgTriangle::verbose) {
        std::cerr << "my AtA (after invert)= " << std::endl << AtA << std::endl;
        std::cerr << "my Aty= " << std::endl << Aty << std::endl;
    }
    s.setMultiply(AtA, Aty);
    sL = s[0];
    const real sR = s[1];

    qmVector pR3(3), pL3(3), RpL3(3);
    pR3.setScale(sR, rayR);
    pR3.setAddEq(pointR);
    pL3.setScale(sL, rayL);
    pL3.setAddEq(pointL);
    if (cgTriangle::verbose) {
        std::cerr << "my pL= " << std::endl << pR3 << std::endl;
        std::cerr << "my pR= " << std::endl << pL3 << std::endl;
    }

    // point = (pR3 + T + R pL3) / 2
    RpL3.setMultiply(R, pL3);
    // pR3 + T + R pL3 averages two points that are both in the right frame: pL3 is carried there
    // by R and T, while pR3 starts there.
    point.setAdd(pR3, T);
    point.setAddEq(RpL3);
    point.setScaleEq(0.5);
}

// x = V D U' s with D the inverses of the singular values, those not above
// the floor replaced by defaultSV (and reported when `report` and verbose).
void pseudoSolve(const qmSingularValueDecomposition& svd, const qmVectorRef& s, bool replace,
                 bool report, qmVectorRef& x) {
    const int n = svd.w.getLength();
    qmVector y(n);
    // U' s gives the coordinates of s along the left singular vectors, which the loop can then
    // scale independently.
    y.setTMultiply(svd.U, s);
    for (int i = 0; i < n; i++) {
        real d;
        // The floor is absolute, not relative to the largest value, so scaling the whole system
        // changes which directions count as singular.
        if (svd.w[i] > kSingularValueFloor) {
            d = 1.0 / svd.w[i];
        } else if (replace) {
            d = cgTriangle::defaultSV;
            if (report && cgTriangle::verbose) std::cerr << "singular direction " << i << std::endl;
        } else {
            // Without replacement a tiny value is inverted as it is: 1e-16 becomes a gain of 1e16.
            d = 1.0 / svd.w[i];
        }
        y[i] *= d;
    }
    x.setMultiply(svd.V, y);
}

// The six unknowns are ordered xx, yy, zz, xy, xz, yz. combineJacobians lays out its columns in
// the same order, so the two must change together.
void symmetricFromSix(qmMatrixRef& cov, const qmVectorRef& x) {
    cov[0][0] = x[0];
    cov[1][1] = x[1];
    cov[2][2] = x[2];
    cov[0][1] = cov[1][0] = x[3];
    cov[0][2] = cov[2][0] = x[4];
    cov[1][2] = cov[2][1] = x[5];
}

const qmSingularValueDecomposition& decompose(qmSingularValueDecomposition& svd,
                                              const qmMatrixRef& M) {
    svd.set(M);
    if (cgTriangle::verbose) std::cerr << "SVD= " << std::endl << svd << std::endl;
    return svd;
}

}  // namespace

cgTriangle::cgTriangle() : T(3), R(3, 3), bL(1.0), bR(1.0), valid(1) {
    T[0] = -1.0;
    T[1] = 0.0;
    T[2] = 0.0;
    // q is set first and R derived from it, so that the two agree from the start.
    q.setIdentity();
    q.getRotationMatrix(R);
}

// The delegated constructor has already set valid to 1 and filled the defaults, and FScan leaves
// them alone when it fails, so only valid needs changing here.
cgTriangle::cgTriangle(const char* fileName) : cgTriangle() {
    if (FScan(fileName) != 0) {
        std::cerr << "cgTriangle::cgTriangle: ERROR: Read of " << (fileName ? fileName : "(null)")
                  << " failed!" << std::endl;
        valid = 0;
    }
}

cgTriangle& cgTriangle::operator=(const cgTriangle& other) {
    // Value copies: the owners' own operator= would only rebind the views.
    T.copy(other.T);
    R.copy(other.R);
    bL = other.bL;
    bR = other.bR;
    valid = other.valid;
    q = other.q;
    return *this;
}

std::istream& cgTriangle::scan(std::istream& is) {
    is >> T >> q;
    q.getRotationMatrix(R);
    is >> bL >> bR;
    // T2 is read before bR but stored multiplied by it, so the division has to wait until bR is
    // in.
    unscaleTranslation(T, bR);
    return is;
}

int cgTriangle::FScan(const char* fileName) {
    if (!fileName) return 1;
    std::ifstream in(fileName);
    if (!in) return 1;
    // Read into a scratch pair so that a bad file leaves this one as it was.
    cgTriangle read;
    // The stream converts to false once a number was missing or unreadable. Text after the ninth
    // number is not looked at.
    if (!read.scan(in)) {
        std::cerr << "cgTriangle::FScan: ERROR: short or malformed calibration file " << fileName
                  << std::endl;
        return 2;
    }
    // Fields are copied one by one, and valid is not among them, so a successful read leaves that
    // flag as the caller had it.
    T.copy(read.T);
    R.copy(read.R);
    bL = read.bL;
    bR = read.bR;
    q = read.q;
    return 0;
}

std::istream& cgTriangle::scanEstRecord(std::istream& is) {
    is >> T >> q;
    q.getRotationMatrix(R);
    is >> bL;
    bR = bL;
    unscaleTranslation(T, bL);
    real ignored;
    is >> ignored >> ignored;
    // Starting from zero keeps the loop from running when the record ends before the count.
    int count = 0;
    is >> count;
    // Stop at the first failed read rather than spinning through a huge count.
    for (int i = 0; i < count && is; i++) {
        int index;
        is >> index >> ignored;
    }
    return is;
}

std::ostream& cgTriangle::print(std::ostream& os) const {
    os << "T= " << std::endl << T << std::endl;
    os << "R= " << std::endl << R << std::endl;
    os << "bL= " << std::endl << bL << std::endl;
    os << "bR= " << std::endl << bR << std::endl;
    os << "q= " << std::endl << q << std::endl;
    return os;
}

real cgTriangle::Point(real uL, real vL, real uR, real vR, qmVectorRef& point, real* error) const {
    // Least squares for the ray parameters (sL, sR) of
    //   R (pointL + sL rayL) + T = pointR + sR rayR,
    // i.e. A (sL, sR) = y with A = [R rayL, -rayR], y = pointR - T - R pointL.
    const real rayL[3] = {uL * bL, vL * bL, 1};
    // The third component of each ray is 1 and its start lies at z = 0, so the ray parameter is
    // also the depth.
    const real rayR[3] = {uR * bR, vR * bR, 1};
    real rayL_R[3], negY[3];
    for (int i = 0; i < 3; i++) {
        rayL_R[i] = R[i][0] * rayL[0] + R[i][1] * rayL[1] + R[i][2] * rayL[2];
        // negY = R pointL + T - pointR
        negY[i] = R[i][0] * uL + R[i][1] * vL + T[i];
    }
    negY[0] -= uR;
    negY[1] -= vR;

    auto dot = [](const real* a, const real* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // (A'A)^-1 in closed form; |R rayL| = |rayL|.
    const real m00 = dot(rayR, rayR);
    const real m01 = dot(rayR, rayL_R);
    const real m11 = dot(rayL, rayL);
    // The determinant is the squared length of the cross product of the rays. It shrinks toward
    // zero as they become parallel, which costs digits first and then gives infinity or NaN.
    const real invDet = 1.0 / (m00 * m11 - m01 * m01);
    // negY holds -y, hence the signs here. For the default rig with uL = 0.25, uR = -0.25 and v =
    // 0, negY is (-0.5, 0, 0), both right-hand sides are 0.125, the determinant is 0.25, and sL =
    // sR = 1.
    const real Aty0 = -dot(rayL_R, negY);
    const real Aty1 = dot(rayR, negY);
    const real sL = (m00 * Aty0 + m01 * Aty1) * invDet;
    const real sR = (m01 * Aty0 + m11 * Aty1) * invDet;

    point[0] = uL + sL * rayL[0];
    point[1] = vL + sL * rayL[1];
    point[2] = sL;

    if (error) {
        real r2 = 0;
        for (int i = 0; i < 3; i++) {
            // This is the left closest point, moved into the right frame, minus the right one; R
            // and T keep distances, so the length holds in either frame.
            const real r = sL * rayL_R[i] - sR * rayR[i] + negY[i];
            r2 += r * r;
        }
        *error = std::sqrt(r2);
    }
    return sR;
}

real cgTriangle::PointAlt(real uL, real vL, real uR, real vR, qmVectorRef& point) const {
    real sL = 0;
    my_triangle(T, R, bR, bL, uL, vL, uR, vR, point, sL);
    return sL;
}

void cgTriangle::projectionJacobian(qmMatrixRef& J, const qmVectorRef& X, real beta) {
    const real d = 1.0 + beta * X[2];
    J[0][0] = 1.0 / d;
    J[0][1] = 0.0;
    // The quotient rule on X / (1 + beta Z). For X = (0.5, 0, 1) and beta = 1, d is 2, so the row
    // is (0.5, 0, -0.125). A point in the plane of the centre of projection makes d zero.
    J[0][2] = -beta * X[0] / (d * d);
    J[1][0] = 0.0;
    J[1][1] = 1.0 / d;
    J[1][2] = -beta * X[1] / (d * d);
}

// Writes all 36 entries of M. A first row (0.5, 0, -0.125) of JL gives the first row of M as
// (0.25, 0, 0.015625, 0, -0.125, 0).
void cgTriangle::combineJacobians(qmMatrixRef& M, const qmMatrixRef& JL, const qmMatrixRef& JR) {
    const qmMatrixRef* J[2] = {&JL, &JR};
    for (int cam = 0; cam < 2; cam++) {
        const real* a = (*J[cam])[0];
        const real* b = (*J[cam])[1];
        real* uu = M[3 * cam];
        real* vv = M[3 * cam + 1];
        real* uv = M[3 * cam + 2];
        for (int k = 0; k < 3; k++) {
            uu[k] = a[k] * a[k];
            vv[k] = b[k] * b[k];
            uv[k] = a[k] * b[k];
        }
        // Off-diagonal entries (xy, xz, yz) appear twice in J C J'.
        const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int k = 0; k < 3; k++) {
            const int i = pairs[k][0], j = pairs[k][1];
            uu[3 + k] = 2 * a[i] * a[j];
            vv[3 + k] = 2 * b[i] * b[j];
            uv[3 + k] = a[i] * b[j] + a[j] * b[i];
        }
    }
}

void cgTriangle::compute3DCovariance(qmMatrixRef& cov, const qmMatrixRef& M, const qmVectorRef& s) {
    qmSingularValueDecomposition svd;
    decompose(svd, M);
    qmVector x(6);
    pseudoSolve(svd, s, svinvert != 0, true, x);
    symmetricFromSix(cov, x);
}

void cgTriangle::compute3DCovariance(qmMatrixRef& cov, const qmMatrixRef& M, const qmVectorRef& s,
                                     qmMatrixRef& Ut, qmVectorRef& w, qmMatrixRef& Vt) {
    qmSingularValueDecomposition svd;
    decompose(svd, M);
    qmVector x(6);
    // Replacement is fixed to true, so svinvert has no effect on this form, and the false keeps
    // the replaced directions out of the trace.
    pseudoSolve(svd, s, true, false, x);
    symmetricFromSix(cov, x);
    Ut.setTranspose(svd.U);
    w.copy(svd.w);
    Vt.setTranspose(svd.V);
}

// The linearisation is taken at the triangulated mean, so Point must run first. The covariances
// are read from their diagonals and [0][1] entries only, so they are taken to be symmetric.
void cgTriangle::ellipseSystem(const qmVectorRef& meanL, const qmMatrixRef& covL,
                               const qmVectorRef& meanR, const qmMatrixRef& covR,
                               qmVectorRef& point, qmMatrixRef& M, qmVectorRef& s) const {
    Point(meanL[0], meanL[1], meanR[0], meanR[1], point, nullptr);
    qmVector pR3(3);
    // The right Jacobian needs the mean in right-frame coordinates, while point is in the left
    // frame.
    pR3.setMultiply(R, point);
    pR3.setAddEq(T);

    qmMatrix JL(2, 3), JR(2, 3), JRR(2, 3);
    projectionJacobian(JL, point, bL);
    projectionJacobian(JR, pR3, bR);
    // The right projection as a function of left-frame coordinates.
    JRR.setMultiply(JR, R);
    combineJacobians(M, JL, JRR);

    // The order suu, svv, suv, left camera before right, matches the rows that combineJacobians
    // writes.
    s[0] = covL[0][0];
    s[1] = covL[1][1];
    s[2] = covL[0][1];
    s[3] = covR[0][0];
    s[4] = covR[1][1];
    s[5] = covR[0][1];
}

void cgTriangle::ellipse(const qmVectorRef& meanL, const qmMatrixRef& covL,
                         const qmVectorRef& meanR, const qmMatrixRef& covR, qmVectorRef& point,
                         qmMatrixRef& cov) const {
    qmMatrix M(6, 6);
    qmVector s(6);
    ellipseSystem(meanL, covL, meanR, covR, point, M, s);
    compute3DCovariance(cov, M, s);
}

void cgTriangle::ellipse(const qmVectorRef& meanL, const qmMatrixRef& covL,
                         const qmVectorRef& meanR, const qmMatrixRef& covR, qmVectorRef& point,
                         qmMatrixRef& cov, qmMatrixRef& Ut, qmVectorRef& w, qmMatrixRef& Vt) const {
    qmMatrix M(6, 6);
    qmVector s(6);
    ellipseSystem(meanL, covL, meanR, covR, point, M, s);
    compute3DCovariance(cov, M, s, Ut, w, Vt);
}
