#include "qmKalmanFilter/qmVtiKalmanFilter.h"

#include <cmath>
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
    : qmKalmanFilter(ExactNoise{}, c, sigmaMeasurement, sigmaAcceleration, 1.0),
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

        for (int k = 1; k <= steps; k++) {
            qmMatrixRef& phi = StateTransitionMatrix(current, h);
            qmMatrixRef& q = ProcessNoiseMatrix(current, h);
            // x- = Phi x
            xPredicted.setMultiply(phi, xStart);
            // P- = Phi P Phi' + Q(h)
            scratch.setMultiply(phi, pStart);
            pPredicted.setMultiplyT(scratch, phi);
            pPredicted.setAddEq(q);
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

qmMatrixRef& qmVtiKalmanFilter::ProcessNoiseMatrix(qmTime&, qmTime& dt) {
    const int n = stateDimension;
    const real h = dt.seconds;
    if (n % 3 != 0 || n != 3 * measurementDimension) {
        processNoiseStep.setScale(h, processNoise);
        return processNoiseStep;
    }
    // Block (i, j) of Phi(s) is s^(j-i)/(j-i)! I for j >= i, so the integral
    // of Phi(s) Qc Phi(s)' over [0, h] is, block by block,
    //   sum over k >= i, l >= j of Qc(k, l) h^(a+b+1) / (a! b! (a+b+1)),
    // with a = k - i and b = l - j.
    const int c = n / 3;
    const real factorial[3] = {1, 1, 2};
    real coef[3][3];
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
            coef[a][b] = std::pow(h, a + b + 1) / (factorial[a] * factorial[b] * (a + b + 1));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int u = 0; u < c; u++)
                for (int v = 0; v < c; v++) {
                    real sum = 0;
                    for (int k = i; k < 3; k++)
                        for (int l = j; l < 3; l++)
                            sum += processNoise[k * c + u][l * c + v] * coef[k - i][l - j];
                    processNoiseStep[i * c + u][j * c + v] = sum;
                }
    return processNoiseStep;
}
