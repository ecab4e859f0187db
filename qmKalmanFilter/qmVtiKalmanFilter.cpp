#include "qmKalmanFilter/qmVtiKalmanFilter.h"

#include <cstdlib>
#include <iostream>

namespace {

qmTime startStamp(double startTime) { return startTime >= 0.0 ? qmTime(startTime) : qmTime(); }

[[noreturn]] void fatal(const char* msg) {
    std::cerr << "ERROR: qmVtiKalmanFilter: " << msg << std::endl;
    std::exit(1);
}

}  // namespace

qmVtiKalmanFilter::qmVtiKalmanFilter(int c, double sigmaMeasurement, double sigmaAcceleration,
                                     double startTime)
    : qmKalmanFilter(c, float(sigmaMeasurement), float(sigmaAcceleration), 1.0f),
      predictionTime(startStamp(startTime)),
      estimateTime(predictionTime),
      xStart(3 * c),
      pStart(3 * c, 3 * c),
      processNoiseStep(3 * c, 3 * c) {}

qmVtiKalmanFilter& qmVtiKalmanFilter::update(const qmVectorRef& z, qmTime& t, int steps) {
    if (t.seconds < estimateTime.seconds) {
        t.setTimevalFromSeconds();
        estimateTime.setTimevalFromSeconds();
        std::cerr << "ERROR: qmVtiKalmanFilter: mmt time before previous estimate" << std::endl;
        std::cerr << "\tmmt time " << t.tv.tv_sec << " sec, " << t.tv.tv_usec << " usec"
                  << std::endl;
        std::cerr << "\test time " << estimateTime.tv.tv_sec << " sec, " << estimateTime.tv.tv_usec
                  << " usec" << std::endl;
        std::exit(1);
    }

    if (steps > 0) {
        // Continue from a prediction made past the last estimate, if any.
        qmTime current(estimateTime.seconds);
        if (estimateTime.seconds < predictionTime.seconds && predictionTime.seconds <= t.seconds) {
            current.seconds = predictionTime.seconds;
            xStart.copy(xPredicted);
            pStart.copy(pPredicted);
        } else {
            xStart.copy(xEstimate);
            pStart.copy(pEstimate);
        }
        const double start = current.seconds;
        qmTime h((t.seconds - start) / steps);
        processNoiseStep.setScale(1.0 / steps, processNoise);

        for (int k = 1; k <= steps; k++) {
            qmMatrixRef& phi = StateTransitionMatrix(current, h);
            // x- = Phi x
            xPredicted.setMultiply(phi, xStart);
            // P- = Phi P Phi' + Q / steps
            scratch.setMultiply(phi, pStart);
            pPredicted.setMultiplyT(scratch, phi);
            pPredicted.setAddEq(processNoiseStep);
            // Accumulating h would leave the last step a rounding error off t,
            // and a prediction stamped after the estimate would make the next
            // update start from it and drop this correction.
            current.seconds = k == steps ? t.seconds : start + k * h.seconds;
            xStart.copy(xPredicted);
            pStart.copy(pPredicted);
        }
        predictionTime.seconds = current.seconds;
    }

    correct(z);
    estimateTime = t;
    return *this;
}

qmMatrixRef& qmVtiKalmanFilter::StateTransitionMatrix(qmTime&, qmTime& dt) {
    const int n = stateDimension;
    if (n % 3 != 0 || n != 3 * measurementDimension)
        fatal("this is not an identity filter; need to define STM");
    setConstantAccelerationTransition(transitionMatrix, n / 3, dt.seconds);
    return transitionMatrix;
}
