#pragma once
#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

// Discrete linear Kalman filter with fixed matrices:
//   x-(k) = Phi x+(k-1),  P-(k) = Phi P+(k-1) Phi' + Q,
//   K = P- H' (H P- H' + R)^-1,  x+ = x- + K (z - H x-),  P+ = (I - K H) P-.
// Every work matrix is a member sized by the constructor, so `update`
// allocates nothing beyond what the in-place inversion of the innovation
// covariance needs.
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
    // pPredicted.
    void correct(const qmVectorRef& z);

    // Initial variance of every state of the constant-acceleration model.
    static constexpr float veryBig = 1e9f;

    int stateDimension;
    int measurementDimension;
    int spare;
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
    // Phi of the constant-acceleration model of c coordinates for a step h.
    static void setConstantAccelerationTransition(qmMatrixRef& phi, int c, real h);

  private:
    void allocate(int n, int m);
};
