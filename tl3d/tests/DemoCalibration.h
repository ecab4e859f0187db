#pragma once
// The calibration of the stereo demo's rig from correspondences (uL, vL, uR,
// vR), as tl3d calibrate sets it up, and how far its rig is from the true
// one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qmNonlinearOptimize/noStereoCalibration.h"
#include "vlImage/vlDemo3dScene.h"

namespace tltest {

struct DemoCalibration {
    noStereoCalibration cal;
    double rotationError = NAN;   // degrees of R_found^T R_true
    double directionError = NAN;  // degrees between the two T
};

inline void calibrateDemo(std::vector<double> c[4], double maxUncertainty, DemoCalibration& out) {
    const vlDemo3dRig truth = vlDemo3dScene::rig();
    noStereoCalibration& cal = out.cal;
    const int m = static_cast<int>(c[0].size());
    cal.betaLeft = cal.betaRight = truth.beta;
    cal.baseline = truth.baseline;
    cal.maxUncertainty = maxUncertainty;
    cal.calibrate(qmVectorRef(m, c[0].data()), qmVectorRef(m, c[1].data()),
                  qmVectorRef(m, c[2].data()), qmVectorRef(m, c[3].data()));
    double trace = 0, dot = 0, norm = 0, trueNorm = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) trace += cal.R[k][i] * truth.R[3 * k + i];
    for (int i = 0; i < 3; ++i) {
        dot += cal.T[i] * truth.T[i];
        norm += cal.T[i] * cal.T[i];
        trueNorm += truth.T[i] * truth.T[i];
    }
    out.rotationError = std::acos(std::min(1.0, (trace - 1) / 2)) * 180 / M_PI;
    out.directionError = std::acos(std::min(1.0, dot / std::sqrt(norm * trueNorm))) * 180 / M_PI;
}

}  // namespace tltest
