#pragma once
// Smooths one part's 3-D track with the variable-time constant-acceleration
// Kalman filter, stamped with the frames' capture times. The filter starts
// afresh at the first measurement, after a gap longer than `maxGap` seconds
// (a constant-acceleration guess over a long gap is worth nothing) and when
// time runs backwards (a restarted server). Allocates nothing per update
// beyond what the filter itself needs.
#include "DivozAdor/qmVector.h"
#include "qmKalmanFilter/qmVtiKalmanFilter.h"

class PartSmoother {
  public:
    PartSmoother(double sigmaMeasurement, double sigmaAcceleration, double maxGap = 1.0);

    // A measured position at time t; fills the smoothed position and velocity.
    void update(const double x[3], double t, double position[3], double velocity[3]);
    // Forgets the track.
    void reset() { started_ = false; }
    bool started() const { return started_; }
    const qmVtiKalmanFilter& getFilter() const { return filter_; }

  private:
    void restart(const double x[3], double t);

    qmVtiKalmanFilter filter_;
    qmVector z_;
    qmTime t_;
    double maxGap_;
    bool started_ = false;
};
