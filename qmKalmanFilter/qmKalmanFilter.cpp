/*
 * Runs a predict-and-correct cycle on vectors and matrices held as members. The constructors size
 * them through allocate, then fill in the model and the starting state. update projects xEstimate
 * and pEstimate into xPredicted and pPredicted, and correct turns those into new estimates, from
 * which the next update starts. Intermediate products stay in shared work matrices, so the order
 * of the steps matters.
 */
#include "qmKalmanFilter/qmKalmanFilter.h"

#include <iostream>

void qmKalmanFilter::allocate(int n, int m) {
    stateDimension = n;
    measurementDimension = m;
    spare = 0;
    correctionRefused = 0;
    xPredicted.set(n);
    xEstimate.set(n);
    xCorrection.set(n);
    zPredicted.set(m);
    innovation.set(m);
    pPredicted.set(n, n);
    pEstimate.set(n, n);
    gain.set(n, m);
    identity.set(n, n);
    pHt.set(n, m);
    scratch.set(n, n);
    sInverse.set(m, m);
    measurementMatrix.set(m, n);
    transitionMatrix.set(n, n);
    processNoise.set(n, n);
    measurementNoise.set(m, m);
    identity.setDiagonal(1.0);
}

qmKalmanFilter::qmKalmanFilter(int n, int m, const qmVectorRef& x0, const qmMatrixRef& P0,
                               const qmMatrixRef& H, const qmMatrixRef& R, const qmMatrixRef& Phi,
                               const qmMatrixRef& Q) {
    allocate(n, m);
    xEstimate.copy(x0);
    xPredicted.copy(x0);
    pEstimate.copy(P0);
    pPredicted.copy(P0);
    measurementMatrix.copy(H);
    measurementNoise.copy(R);
    transitionMatrix.copy(Phi);
    processNoise.copy(Q);
}

qmKalmanFilter::qmKalmanFilter(int c, float sigmaMeasurement, float sigmaAcceleration, float dt)
    : qmKalmanFilter(ExactNoise{}, c, sigmaMeasurement, sigmaAcceleration, dt) {}

qmKalmanFilter::qmKalmanFilter(ExactNoise, int c, real sigmaMeasurement, real sigmaAcceleration,
                               real dt) {
    const int n = 3 * c;
    allocate(n, c);
    xPredicted.setConst(0.0);
    xEstimate.setConst(0.0);
    // The zero start is only a guess, so its variance is huge: with sigmaMeasurement 1 the first
    // position gain is nearly 1 and the measurement dominates.
    pPredicted.setDiagonal(veryBig);
    pEstimate.setDiagonal(veryBig);

    measurementMatrix.setConst(0.0);
    for (int i = 0; i < c; i++) measurementMatrix[i][i] = 1.0;

    measurementNoise.setDiagonal(sigmaMeasurement * sigmaMeasurement);

    setConstantAccelerationTransition(transitionMatrix, c, dt);

    processNoise.setConst(0.0);
    // Only accelerations get noise, for c = 2 diagonal entries 4 and 5; it reaches velocities and
    // positions through Phi.
    for (int i = 0; i < c; i++)
        processNoise[2 * c + i][2 * c + i] = sigmaAcceleration * sigmaAcceleration;
}

void qmKalmanFilter::setConstantAccelerationTransition(qmMatrixRef& phi, int c, real h) {
    phi.setDiagonal(1.0);
    // For c = 2 and h = 0.5, row 0 gets 0.5 in column 2 and 0.125 in column 4, and row 2 gets 0.5
    // in column 4.
    for (int i = 0; i < c; i++) {
        phi[i][c + i] = h;
        phi[i][2 * c + i] = 0.5 * h * h;
        phi[c + i][2 * c + i] = h;
    }
}

qmKalmanFilter& qmKalmanFilter::update(const qmVectorRef& z) {
    // x- = Phi x+
    xPredicted.setMultiply(transitionMatrix, xEstimate);
    // P- = Phi P+ Phi' + Q
    scratch.setMultiply(transitionMatrix, pEstimate);
    // scratch still holds Phi P+ here; correct reuses it later for K H.
    pPredicted.setMultiplyT(scratch, transitionMatrix);
    pPredicted.setAddEq(processNoise);
    correct(z);
    return *this;
}

int qmKalmanFilter::correct(const qmVectorRef& z) {
    // P- H'
    pHt.setMultiplyT(pPredicted, measurementMatrix);
    // S^-1 = (H P- H' + R)^-1
    sInverse.setMultiply(measurementMatrix, pHt);
    // sInverse holds S itself until the inversion below replaces it in place.
    sInverse.setAddEq(measurementNoise);
    zPredicted.setMultiply(measurementMatrix, xPredicted);
    innovation.setSubtract(z, zPredicted);
    // A nonzero result means there is no usable inverse, so this branch must return before the
    // gain is computed.
    if (sInverse.setInvertEqCheck()) {
        std::cerr << "qmKalmanFilter::correct: ERROR: singular innovation covariance, "
                     "measurement refused"
                  << std::endl;
        correctionRefused = 1;
        gain.setConst(0.0);
        xCorrection.setConst(0.0);
        xEstimate.copy(xPredicted);
        pEstimate.copy(pPredicted);
        return 1;
    }
    correctionRefused = 0;
    // K = P- H' S^-1
    gain.setMultiply(pHt, sInverse);
    // x+ = x- + K (z - H x-)
    xCorrection.setMultiply(gain, innovation);
    xEstimate.setAdd(xPredicted, xCorrection);
    // P+ = (I - K H) P-
    scratch.setMultiply(gain, measurementMatrix);
    // scratch goes from K H to I - K H in place, as both operand and result.
    scratch.setSubtract(identity, scratch);
    pEstimate.setMultiply(scratch, pPredicted);
    return 0;
}
