#pragma once
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

// Discrete linear Kalman filter with fixed matrices:
//   x-(k) = Phi x+(k-1),  P-(k) = Phi P+(k-1) Phi' + Q,
//   K = P- H' (H P- H' + R)^-1,  x+ = x- + K (z - H x-),  P+ = (I - K H) P-.
// Every work matrix is a member sized by the constructor, so `update`
// allocates nothing beyond what the in-place inversion of the innovation
// covariance needs. A singular innovation covariance refuses the
// measurement: the estimate is the prediction and correctionRefused is set.
class qmKalmanFilter {
  public:
    // General filter: n states, m measurements. x0 and P0 become both the
    // estimate and the prediction.
    qmKalmanFilter(int n, int m, const qmVectorRef& x0, const qmMatrixRef& P0, const qmMatrixRef& H,
                   const qmMatrixRef& R, const qmMatrixRef& Phi, const qmMatrixRef& Q);
    // Constant-acceleration model of c independent coordinates: the state is
    // c positions, c velocities, c accelerations; the positions are measured
    // with standard deviation sigmaMeasurement; white noise of standard
    // deviation sigmaAcceleration drives the accelerations; step dt.
    qmKalmanFilter(int c, float sigmaMeasurement, float sigmaAcceleration, float dt);
    virtual ~qmKalmanFilter() = default;

    // One predict-and-correct cycle with the measurement z (m elements).
    qmKalmanFilter& update(const qmVectorRef& z);

    // The correction half of `update`, from the current xPredicted and
    // pPredicted. 0 on success; 1 when the innovation covariance cannot be
    // inverted: reported on standard error, the gain cleared and the
    // prediction kept as the estimate (a gain from the uninverted matrix
    // would corrupt the state and can make a variance negative).
    int correct(const qmVectorRef& z);

    // Initial variance of every state of the constant-acceleration model.
    static constexpr float veryBig = 1e9f;

    int stateDimension;
    int measurementDimension;
    int spare;
    // 1 when the last correction was refused, else 0.
    int correctionRefused;
    qmVector xPredicted;
    qmVector xEstimate;
    qmVector xCorrection;
    qmVector zPredicted;
    qmVector innovation;
    qmMatrix pPredicted;
    qmMatrix pEstimate;
    qmMatrix gain;
    qmMatrix identity;
    qmMatrix pHt;
    qmMatrix scratch;
    qmMatrix sInverse;
    qmMatrix measurementMatrix;
    qmMatrix transitionMatrix;
    qmMatrix processNoise;
    qmMatrix measurementNoise;

  protected:
    struct ExactNoise {};
    // The constant-acceleration model with the noise levels kept in `real`.
    qmKalmanFilter(ExactNoise, int c, real sigmaMeasurement, real sigmaAcceleration, real dt);

    // Phi of the constant-acceleration model of c coordinates for a step h.
    static void setConstantAccelerationTransition(qmMatrixRef& phi, int c, real h);

  private:
    void allocate(int n, int m);
};
