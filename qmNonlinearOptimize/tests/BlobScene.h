#pragma once
// A 3-D blob in a random rig whose cameras share one beta, with its two
// image ellipses (optionally noisy), and the estimator set-up of a fit.
#include <random>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"

namespace tl::testing {

struct BlobScene {
    Rig rig;
    Eigen::Vector3d centre;
    Eigen::Quaterniond orientation;
    Eigen::Vector3d L;
    Eigen::VectorXd measurement = Eigen::VectorXd(10);

    Eigen::Matrix3d covariance() const {
        const Eigen::Matrix3d B = orientation.toRotationMatrix();
        return B * L.cwiseAbs2().asDiagonal() * B.transpose();
    }
    qmVector state() const {
        Eigen::VectorXd x(10);
        x << centre, orientation.w(), orientation.x(), orientation.y(), orientation.z(), L;
        return toQm(x);
    }
};

// noisePixels: noise of the image means in pixels of a camera with a focal
// length of 800 pixels; the covariance entries then get 5 % relative noise.
inline BlobScene randomBlob(std::mt19937& rng, double noisePixels = 0.0) {
    std::uniform_real_distribution<double> len(0.05, 0.3);
    std::normal_distribution<double> e(0.0, 1.0);
    BlobScene s;
    s.rig = randomRig(rng, 0.35, true);
    s.centre = randomPoint(rng, s.rig);
    s.orientation = randomRotation(rng, 3.0);
    s.L = Eigen::Vector3d(len(rng), len(rng), len(rng));
    const double beta = s.rig.bL;
    const Eigen::Matrix3d C = s.covariance();
    const Eigen::Vector3d XR = s.rig.R * s.centre + s.rig.T;
    const Eigen::Matrix<double, 2, 3> J[2] = {projectionJacobian(s.centre, beta),
                                              projectionJacobian(XR, beta) * s.rig.R};
    const Eigen::Vector2d mean[2] = {project(s.centre, beta), project(XR, beta)};
    const double sigma = noisePixels / (800.0 * beta);
    const double f = noisePixels > 0 ? 0.05 : 0.0;
    for (int c = 0; c < 2; c++) {
        const Eigen::Matrix2d S = J[c] * C * J[c].transpose();
        s.measurement(5 * c) = mean[c].x() + (f > 0 ? sigma * e(rng) : 0.0);
        s.measurement(5 * c + 1) = mean[c].y() + (f > 0 ? sigma * e(rng) : 0.0);
        s.measurement(5 * c + 2) = S(0, 0) * (1 + (f > 0 ? f * e(rng) : 0.0));
        s.measurement(5 * c + 3) = S(1, 1) * (1 + (f > 0 ? f * e(rng) : 0.0));
        s.measurement(5 * c + 4) =
            S(0, 1) + (f > 0 ? f * std::sqrt(S(0, 0) * S(1, 1)) * e(rng) : 0.0);
    }
    return s;
}

// Image covariances are ~1e-4 against means ~0.1: weight them up, and damp
// lightly for the direction two views cannot see.
inline void configureBlobFit(noIterativeReweightedLeastSquares& irls, int maxIterations) {
    for (int cam = 0; cam < 2; cam++)
        for (int k = 2; k < 5; k++) irls.w[5 * cam + k] = 1e4;
    irls.D.setDiagonal(1e-9);
    irls.absTolerance = 1e-12;
    irls.maxIterations = maxIterations;
}

}  // namespace tl::testing
