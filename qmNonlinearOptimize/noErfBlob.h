#pragma once
#include <string>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmUnitQuaternion.h"
#include "DivozAdor/qmVector.h"
#include "qmNonlinearOptimize/noErrorFunction.h"
#include "qmNonlinearOptimize/noStatus.h"

// One body part as a 3-D Gaussian blob seen by two cameras (the camera model
// and transform convention of cgTriangle, one beta for both cameras).
//
// State x (10): centre X, Y, Z in the left camera frame; the orientation of
// the principal axes as a unit quaternion (scalar first); the standard
// deviations L0, L1, L2 along them. Covariance: R(q) diag(L^2) R(q)'.
// Free parameters (up to 9, chosen by setFree): 0-2 centre increments, 3-5
// small rotation angles (setAddAngles), 6-8 increments of L.
// Measurements (10): per camera, left then right, the image mean (u, v) and
// the covariance entries [0][0], [1][1], [0][1]. Residual: prediction minus
// measurement, the prediction being the first-order projection of the blob
// at its centre.
//
// Two views never fix the covariance part d1 d2' + d2 d1' (d1, d2 the two
// rays through the centre): the Jacobian has rank 8 when all nine are free,
// so estimators need damping, and the fit finds the covariance up to that
// part.
class noErfBlob : public noErrorFunction {
  public:
    // All nine parameters free, no measurements yet (`inited` 0).
    noErfBlob();

    // flags[i] non-zero makes parameter i free; resizes the base. A set with
    // no free parameter is refused with a message.
    void setFree(const int flags[9]);

    void init(const qmVectorRef& meanL, const qmMatrixRef& covL, const qmVectorRef& meanR,
              const qmMatrixRef& covR, const real beta, const qmVectorRef& t,
              const qmUnitQuaternionRef& q);
    void init(const qmVectorRef& measurement, const real beta, const qmVectorRef& t,
              const qmUnitQuaternionRef& q);
    // The stereo geometry: beta of both cameras and P_R = R(q) P_L + t.
    void initStereo(const real beta, const qmVectorRef& t, const qmUnitQuaternionRef& q);

    // Single-camera image (u, v, suu, svv, suv) of a blob given in that
    // camera's frame.
    static void forward(qmVectorRef& out, const qmVectorRef& centre,
                        const qmUnitQuaternionRef& orientation, const qmVectorRef& L, real beta);
    static void forward(qmVectorRef& out, const qmVectorRef& x, real beta);
    static void _forward(qmVectorRef& out, const qmVectorRef& centre, const qmMatrixRef& rotation,
                         const qmMatrixRef& L2, real beta);
    // Both cameras (10 values).
    void _forwardBoth(qmVectorRef& out, const qmVectorRef& x) const;

    qmVectorRef& operator()(const qmVectorRef& x) override;

    // The 5 x 9 derivative of one camera's image over all nine parameters,
    // for the camera at (cameraTranslation, cameraRotation) from the left
    // frame. Closed form.
    static void jacobian(qmMatrixRef& J, const qmVectorRef& x, real beta,
                         const qmVectorRef& cameraTranslation, const qmMatrixRef& cameraRotation);
    // 10 x freeCount, the free columns of both cameras.
    qmMatrixRef& jacobian(const qmVectorRef& x) override;
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override;

    // Closed-form start: the triangulated means, the left ellipse's axis
    // angle about the optical axis, and lengths from its eigenvalues.
    // Requires init or initStereo.
    void computeLinearInit(qmVectorRef& x) const;

    // Non-zero: jacobian and add trace their work on standard error.
    static int verbose;

    int inited;
    // How the last set-up call went, for the caller to read: NotRun when it
    // was taken (nothing estimated yet), Degenerate when it was refused, the
    // reason in setupWhy (the message on standard error says it too).
    noStatus setupStatus = noStatus::NotRun;
    std::string setupWhy;
    qmVector measurement;
    qmMatrix covL;
    qmMatrix covR;
    real beta;
    qmVector t;
    qmUnitQuaternion q;
    qmMatrix R;
    int freeCount;
    int freeIndex[9];
};
