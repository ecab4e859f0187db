#include "tl3d/PartSmoother.h"

PartSmoother::PartSmoother(double sigmaMeasurement, double sigmaAcceleration, double maxGap)
    : filter_(3, sigmaMeasurement, sigmaAcceleration, 0.0), z_(3), t_(0.0), maxGap_(maxGap) {}

void PartSmoother::restart(const double x[3], double t) {
    // x+ = (x, 0, 0), P+ = diag(R, big, big): the first measurement fixes the
    // position, nothing is known of velocity and acceleration yet.
    filter_.xEstimate.setConst(0);
    filter_.pEstimate.setConst(0);
    for (int i = 0; i < 3; ++i) {
        filter_.xEstimate[i] = x[i];
        filter_.pEstimate[i][i] = filter_.measurementNoise[i][i];
        filter_.pEstimate[3 + i][3 + i] = qmKalmanFilter::veryBig;
        filter_.pEstimate[6 + i][6 + i] = qmKalmanFilter::veryBig;
    }
    filter_.xPredicted.copy(filter_.xEstimate);
    filter_.pPredicted.copy(filter_.pEstimate);
    filter_.estimateTime = qmTime(t);
    filter_.predictionTime = qmTime(t);
    started_ = true;
}

void PartSmoother::update(const double x[3], double t, double position[3], double velocity[3]) {
    const double last = filter_.estimateTime.seconds;
    if (!started_ || t < last || t - last > maxGap_) {
        restart(x, t);
    } else {
        for (int i = 0; i < 3; ++i) z_[i] = x[i];
        t_.seconds = t;
        // Same time stamp: correct only, there is nothing to predict over.
        filter_.update(z_, t_, t > last ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i) {
        position[i] = filter_.xEstimate[i];
        velocity[i] = filter_.xEstimate[3 + i];
    }
}
