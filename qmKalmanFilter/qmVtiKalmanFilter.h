#pragma once
#include "qmKalmanFilter/qmKalmanFilter.h"
#include "qmKalmanFilter/qmTime.h"

// Kalman filter for measurements stamped at irregular times. Each update
// predicts from the last estimate to the measurement time in equal sub-steps,
// each with the transition matrix of its length from StateTransitionMatrix
// (constant acceleration here; a derived filter may supply its own) and the
// process noise of its length from ProcessNoiseMatrix, then corrects as
// qmKalmanFilter does.
//
// processNoise is a noise density per second: the constant-acceleration
// model takes it as white noise on the derivative of the acceleration, so a
// gap of 300 ms widens the uncertainty as much as 300 ms of motion can,
// however many sub-steps it is cut into.
class qmVtiKalmanFilter : public qmKalmanFilter {
  public:
    // Constant-acceleration model of c coordinates: positions measured with
    // standard deviation sigmaMeasurement, accelerations driven by noise of
    // density sigmaAcceleration^2 per second (both kept in double). Both time
    // stamps start at startTime seconds, or at the clock's time when
    // startTime is negative.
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

    // Process noise of one step of dt.seconds starting at t, written into
    // processNoiseStep. For the constant-acceleration layout the exact
    // integral of Phi(s) processNoise Phi(s)' over the step (for noise on the
    // accelerations: the continuous white-noise model, q h^5/20 ... q h);
    // otherwise processNoise h.
    virtual qmMatrixRef& ProcessNoiseMatrix(qmTime& t, qmTime& dt);

    qmTime predictionTime;
    qmTime estimateTime;
    qmVector xStart;
    qmMatrix pStart;
    qmMatrix processNoiseStep;
};
