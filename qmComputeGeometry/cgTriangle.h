#pragma once
#include <iosfwd>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmUnitQuaternion.h"
#include "DivozAdor/qmVector.h"

// A calibrated pair of cameras, "left" and "right", and triangulation of what
// both see. Each camera has its image plane at z = 0 and its centre of
// projection at z = -1/beta:
//   u = X / (1 + beta Z),  v = Y / (1 + beta Z),
// and a point P_L of the left frame is P_R = R P_L + T in the right frame.
//
// Calibration file (scan, FScan): nine numbers, T0 T1 T2*bR, q0..q3 (scalar
// first, not normalised), bL, bR. print writes a different, labelled form.
class cgTriangle {
  public:
    // T = (-1, 0, 0), identity rotation, bL = bR = 1.
    cgTriangle();
    // The defaults, then FScan(fileName). On failure the defaults stay,
    // `valid` is 0 and a message goes to standard error.
    explicit cgTriangle(const char* fileName);
    cgTriangle(const cgTriangle& other) = default;
    cgTriangle& operator=(const cgTriangle& other);
    virtual ~cgTriangle() = default;

    // Reads a calibration file's nine numbers. The stream state is left for
    // the caller to test; bR not above 0.01 leaves T2 unscaled, with a
    // message.
    std::istream& scan(std::istream& is);
    // 0 when the file was read; 1 when it cannot be opened; 2 when it is
    // short or holds something other than numbers. The object changes only
    // on success.
    int FScan(const char* fileName);
    // Reads an estimate record: T0 T1 T2*beta, q0..q3, beta (both cameras),
    // two ignored numbers, a count n and n ignored (integer, number) pairs.
    std::istream& scanEstRecord(std::istream& is);
    std::ostream& print(std::ostream& os) const;

    // Closest points of the two rays through (uL, vL) and (uR, vR). `point`
    // (3) receives the closest point on the left ray, in the left frame;
    // *error, when error is not null, the distance between the two closest
    // points. Returns the depth of the closest point on the right ray.
    // Parallel rays give non-finite results. Allocates nothing.
    real Point(real uL, real vL, real uR, real vR, qmVectorRef& point, real* error) const;
    // The same by the general 2 x 2 inversion, tracing its work on standard
    // error when verbose; `point` is the midpoint of the closest points in the right
    // frame. Returns the depth along the left ray.
    real PointAlt(real uL, real vL, real uR, real vR, qmVectorRef& point) const;

    // 3-D mean (left frame) and covariance of a blob from its two image
    // Gaussians, through the first-order projection at the triangulated mean.
    void ellipse(const qmVectorRef& meanL, const qmMatrixRef& covL, const qmVectorRef& meanR,
                 const qmMatrixRef& covR, qmVectorRef& point, qmMatrixRef& cov) const;
    // The same, also returning the decomposition of the 6 x 6 system as Ut,
    // w and Vt.
    void ellipse(const qmVectorRef& meanL, const qmMatrixRef& covL, const qmVectorRef& meanR,
                 const qmMatrixRef& covR, qmVectorRef& point, qmMatrixRef& cov, qmMatrixRef& Ut,
                 qmVectorRef& w, qmMatrixRef& Vt) const;

    // d(u, v)/d(X, Y, Z) at X for the inverse focal length beta (2 x 3).
    static void projectionJacobian(qmMatrixRef& J, const qmVectorRef& X, real beta);
    // The 6 x 6 map from (Cxx, Cyy, Czz, Cxy, Cxz, Cyz) of a 3-D covariance C
    // to (suu, svv, suv) of JL C JL' (rows 0-2) and JR C JR' (rows 3-5).
    static void combineJacobians(qmMatrixRef& M, const qmMatrixRef& JL, const qmMatrixRef& JR);
    // Solves M x = s through the singular value decomposition of M, with
    // 1/w_i replaced by defaultSV for w_i not above 0.001 when svinvert is
    // set (each such index reported when verbose), and cov the symmetric
    // 3 x 3 of x.
    static void compute3DCovariance(qmMatrixRef& cov, const qmMatrixRef& M, const qmVectorRef& s);
    // As above, but small singular values always get defaultSV, silently;
    // returns Ut = U', w and Vt = V'.
    static void compute3DCovariance(qmMatrixRef& cov, const qmMatrixRef& M, const qmVectorRef& s,
                                    qmMatrixRef& Ut, qmVectorRef& w, qmMatrixRef& Vt);

    // Replaces the inverse of a singular value not above 0.001.
    static real defaultSV;
    // Non-zero: small singular values are replaced (and reported when
    // verbose).
    static int svinvert;
    // Non-zero: the decomposition of every covariance system, the replaced
    // singular directions and PointAlt's intermediate values are written to
    // standard error. Off by default: they are traces, not faults (the
    // ellipse system always has one blind direction).
    static int verbose;

    qmVector T;
    qmMatrix R;  // always the rotation matrix of q
    real bL;
    real bR;
    int valid;
    qmUnitQuaternion q;

  private:
    // Shared by both forms of ellipse: the mean and the 6 x 6 system.
    void ellipseSystem(const qmVectorRef& meanL, const qmMatrixRef& covL, const qmVectorRef& meanR,
                       const qmMatrixRef& covR, qmVectorRef& point, qmMatrixRef& M,
                       qmVectorRef& s) const;
};
