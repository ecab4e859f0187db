#pragma once
#include <string>
#include <vector>

#include "DivozAdor/qmVector.h"
#include "qmNonlinearOptimize/noErrorFunction.h"
#include "qmNonlinearOptimize/noStatus.h"

// The relative orientation of a stereo pair from N point correspondences,
// in the camera model of cgTriangle with one beta for both cameras.
//
// State x (N + 7): T_x, T_y, beta T_z (the calibration file's form), the
// left-to-right rotation as a unit quaternion (scalar first), then the depth
// Z_i of every point in the left frame. Free parameters: the three
// translation numbers, three small rotation angles, and the depth of every
// point that is not fixed (by default point 0 is, which fixes the scale).
// Residuals (2N): measured minus predicted right image (u, v) of each point.
class noErfRelativeOrientation : public noErrorFunction {
  public:
    noErfRelativeOrientation();

    // N = the length of uL; the four vectors must all have N entries (a
    // mismatch is refused with a message). Fixes point 0, beta = 1.
    void init(const qmVectorRef& uL, const qmVectorRef& vL, const qmVectorRef& uR,
              const qmVectorRef& vR);

    qmVectorRef& operator()(const qmVectorRef& x) override;
    qmMatrixRef& jacobian(const qmVectorRef& x) override;
    // The same without its zeros (noErrorFunction::compactJacobian); dense
    // is 2N x 6, single and column 2N.
    int compactJacobian(const qmVectorRef& x, qmMatrixRef& dense, qmVectorRef& single,
                        std::vector<int>& column) override;
    // Angles are clamped to +-AngLim per update.
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override;

    // Replaces the set of points whose depth is held. A count below 1, or an
    // index outside 0..N-1 or given twice, is refused with a message and
    // changes nothing.
    void setFixedPoints(int count, const int indices[]);
    void setFixedPoint(int index);

    // The depths come after the six rig parameters, one per residual pair.
    int getSeparableStart() const override { return 6; }
    // A point's (u, v) is one measurement: its depth takes up the part along
    // the epipolar line, so a median over single coordinates would be that
    // of half zeros.
    int getResidualGroupSize() const override { return 2; }

    // The camera-centred form. The state's frames have their origin on the
    // image plane (z = 0) with the centre of projection at z = -1/beta; in
    // frames centred on the cameras the same rig reads X_right = R X_left + Tc
    // with Tc = T + (1 - R) (0, 0, 1/beta), and a left depth Zc = Z + 1/beta.

    // x from the rotation R (3 x 3), Tc and the camera-centred depths.
    void setStart(qmVectorRef& x, const qmMatrixRef& R, const qmVectorRef& Tc,
                  const qmVectorRef& depths) const;
    // The same with each depth triangulated from the rig (closest points of
    // the two rays); a point behind either camera, or on parallel rays, gets
    // a depth of ten baselines. Returns the number of such points.
    int setStart(qmVectorRef& x, const qmMatrixRef& R, const qmVectorRef& Tc) const;
    // Depths zL, zR along a left ray dL and a right ray dR (camera-centred,
    // ending in z = 1) of their closest points, for X_right = R X_left + T;
    // 0 for parallel rays.
    static int rayDepths(const real R[3][3], const real T[3], const real dL[3], const real dR[3],
                         real& zL, real& zR);
    void getRotation(const qmVectorRef& x, qmMatrixRef& R) const;
    void getTranslation(const qmVectorRef& x, qmVectorRef& Tc) const;
    // Camera-centred depth of point i in the left camera.
    real getDepth(const qmVectorRef& x, int i) const;

    // The largest rotation increment per angle accepted by one update.
    static constexpr real AngLim = 0.35;

    qmVector uL;
    qmVector vL;
    qmVector uR;
    qmVector vR;
    int pointCount;
    real beta;
    int fixedCount;
    // How the last set-up call went, for the caller to read: NotRun when it
    // was taken (nothing estimated yet), Degenerate when it was refused, the
    // reason in setupWhy (the message on standard error says it too).
    noStatus setupStatus = noStatus::NotRun;
    std::string setupWhy;
    std::vector<int> fixedIndex;
    // True (the default): the m x p Jacobian is made at init, so that no
    // evaluation allocates. False, set before init: only when jacobian() is
    // first called, for callers of compactJacobian alone, whose memory then
    // grows linearly with the points instead of with their square.
    bool denseJacobian;

  private:
    void rows(const qmVectorRef& x, const real R[3][3], int i, real* ru, real* rv, real& du,
              real& dv) const;
    // A set-up call refused: the status and reason kept, the message
    // printed as "<where>ERROR: <why>".
    void refuse(const char* where, const std::string& why);
    // Column of each point's depth in the Jacobian, -1 when fixed.
    std::vector<int> depthColumn;
};
