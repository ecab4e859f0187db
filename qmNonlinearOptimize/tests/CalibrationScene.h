#pragma once
// Camera pairs in frames centred on the cameras (u = X / (beta Z)), aimed at
// a common point, and the correspondences of points around it. Truth by
// Eigen, apart from the library under test.
#include <Eigen/Dense>
#include <random>
#include <vector>

#include "DivozAdor/qmVector.h"

namespace tl::testing {

struct CalibrationScene {
    Eigen::Matrix3d R;  // X_right = R X_left + T
    Eigen::Vector3d T;
    double bL = 1, bR = 1;
    std::vector<Eigen::Vector3d> points;  // left camera-centred frame
    qmVector uL, vL, uR, vR;
};

// Cameras `baseline` apart converging by `convergence` degrees: the right
// camera sits at baseline (cos phi, sin phi, 0) from the left one, both look
// at the point on the left axis where their axes meet, and the right one is
// rolled about its axis by `roll` degrees. n points within `lateral` of
// the axis (0.45: about 24 degrees) in the left view and 0.5 in the right
// one, at 1 -+ `depth` times the distance of that point; image noise of
// `noise` (picture units) in every coordinate.
inline CalibrationScene makeCalibrationScene(std::mt19937& rng, int n, double convergence,
                                             double phi, double roll, double bL, double bR,
                                             double noise, double baseline = 1.0,
                                             double lateral = 0.45, double depth = 0.4) {
    const double deg = 3.14159265358979323846 / 180;
    CalibrationScene s;
    s.bL = bL;
    s.bR = bR;
    const Eigen::Vector3d C =
        baseline * Eigen::Vector3d(std::cos(phi * deg), std::sin(phi * deg), 0);
    const double distance = baseline / std::tan(convergence * deg);
    const Eigen::Vector3d F(0, 0, distance);
    const Eigen::Vector3d z = (F - C).normalized();
    const Eigen::Vector3d x0 = Eigen::Vector3d::UnitY().cross(z).normalized();
    const Eigen::Vector3d y0 = z.cross(x0);
    const double r = roll * deg;
    const Eigen::Vector3d x = std::cos(r) * x0 + std::sin(r) * y0, y = z.cross(x);
    s.R.row(0) = x.transpose();
    s.R.row(1) = y.transpose();
    s.R.row(2) = z.transpose();
    s.T = -s.R * C;
    std::uniform_real_distribution<double> across(-lateral, lateral), along(1 - depth, 1 + depth);
    std::normal_distribution<double> e(0, noise);
    s.uL.set(n);
    s.vL.set(n);
    s.uR.set(n);
    s.vR.set(n);
    for (int i = 0; i < n;) {
        const double Z = distance * along(rng);
        const Eigen::Vector3d P(Z * across(rng), Z * across(rng), Z);
        const Eigen::Vector3d PR = s.R * P + s.T;
        if (PR.z() < 0.1 * distance || std::abs(PR.x() / PR.z()) > 0.5 ||
            std::abs(PR.y() / PR.z()) > 0.5)
            continue;
        s.points.push_back(P);
        s.uL[i] = P.x() / (bL * P.z()) + e(rng);
        s.vL[i] = P.y() / (bL * P.z()) + e(rng);
        s.uR[i] = PR.x() / (bR * PR.z()) + e(rng);
        s.vR[i] = PR.y() / (bR * PR.z()) + e(rng);
        i++;
    }
    return s;
}

// Both by atan2, which keeps its precision near zero where acos loses it.
inline double angleDegrees(const Eigen::Matrix3d& a, const Eigen::Matrix3d& b) {
    const Eigen::Quaterniond q(a.transpose() * b);
    return 2 * std::atan2(q.vec().norm(), std::abs(q.w())) * 180 / 3.14159265358979323846;
}

inline double directionDegrees(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b)) * 180 / 3.14159265358979323846;
}

}  // namespace tl::testing
