#pragma once
#include "qmKalmanFilter/qmKalmanFilter.h"
#include "qmKalmanFilter/qmTime.h"

// Kalman filter for measurements stamped at irregular times. Each update
// predicts from the last estimate to the measurement time in equal sub-steps,
// each with the transition matrix of its length from StateTransitionMatrix
// (constant acceleration here; a derived filter may supply its own), then
// corrects as qmKalmanFilter does.
class qmVtiKalmanFilter : public qmKalmanFilter {
  public:
    // Constant-acceleration model of c coordinates. Both time stamps start at
    // startTime seconds, or at the clock's time when startTime is negative.
    qmVtiKalmanFilter(int c, double sigmaMeasurement, double sigmaAcceleration,
                      double startTime = -1.0);

    // Predicts to time t in `steps` sub-steps (none when steps <= 0), then
    // corrects with z measured at t. A measurement older than the last
    // estimate ends the process with status 1.
    qmVtiKalmanFilter& update(const qmVectorRef& z, qmTime& t, int steps);

    // Phi for one step of dt.seconds starting at t, written into
    // transitionMatrix. Ends the process with status 1 when the filter does
    // not have the constant-acceleration layout.
    virtual qmMatrixRef& StateTransitionMatrix(qmTime& t, qmTime& dt);

    qmTime predictionTime;
    qmTime estimateTime;
    qmVector xStart;
    qmMatrix pStart;
    qmMatrix processNoiseStep;
};
