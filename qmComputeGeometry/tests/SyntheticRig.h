#pragma once
// Synthetic stereo rigs and exact projections for the geometry and
// estimation tests and benchmarks. Truth is computed with Eigen, apart from
// the library under test.
#include <Eigen/Dense>
#include <random>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmUnitQuaternion.h"
#include "DivozAdor/qmVector.h"

namespace tl::testing {

struct Rig {
    Eigen::Quaterniond q;  // left-to-right rotation
    Eigen::Matrix3d R;
    Eigen::Vector3d T;  // P_R = R P_L + T
    double bL = 1.0;
    double bR = 1.0;
};

// Image of X in a camera of inverse focal length beta.
inline Eigen::Vector2d project(const Eigen::Vector3d& X, double beta) {
    const double d = 1.0 + beta * X.z();
    return {X.x() / d, X.y() / d};
}

inline Eigen::Matrix<double, 2, 3> projectionJacobian(const Eigen::Vector3d& X, double beta) {
    const double d = 1.0 + beta * X.z();
    Eigen::Matrix<double, 2, 3> J;
    J << 1 / d, 0, -beta * X.x() / (d * d), 0, 1 / d, -beta * X.y() / (d * d);
    return J;
}

inline Eigen::Quaterniond randomRotation(std::mt19937& rng, double maxAngle) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::Vector3d axis;
    do {
        axis = Eigen::Vector3d(u(rng), u(rng), u(rng));
    } while (axis.norm() < 0.1);
    const double angle = maxAngle * u(rng);
    Eigen::Quaterniond q(Eigen::AngleAxisd(angle, axis.normalized()));
    if (q.w() < 0) q.coeffs() = -q.coeffs();
    return q;
}

// Two cameras a baseline of 0.2 to 1.5 apart, mostly sideways, turned toward
// each other by up to maxAngle, with inverse focal lengths in [0.3, 2].
inline Rig randomRig(std::mt19937& rng, double maxAngle = 0.35, bool sameBeta = false) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), b(0.3, 2.0), base(0.2, 1.5);
    Rig rig;
    rig.q = randomRotation(rng, maxAngle);
    rig.R = rig.q.toRotationMatrix();
    rig.T = Eigen::Vector3d(-base(rng), 0.2 * u(rng), 0.2 * u(rng));
    rig.bL = b(rng);
    rig.bR = sameBeta ? rig.bL : b(rng);
    return rig;
}

// A point 2 to 8 units in front of the left camera, near its axis, that is
// also in front of the right camera.
inline Eigen::Vector3d randomPoint(std::mt19937& rng, const Rig& rig) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), z(2.0, 8.0);
    for (;;) {
        Eigen::Vector3d P(u(rng), u(rng), z(rng));
        if ((rig.R * P + rig.T).z() > 1.0) return P;
    }
}

// A random covariance with standard deviations in [lo, hi] and random axes.
inline Eigen::Matrix3d randomCovariance(std::mt19937& rng, double lo, double hi) {
    std::uniform_real_distribution<double> s(lo, hi);
    const Eigen::Matrix3d B = randomRotation(rng, 3.14159).toRotationMatrix();
    const Eigen::Vector3d L(s(rng), s(rng), s(rng));
    return B * L.cwiseAbs2().asDiagonal() * B.transpose();
}

inline qmVector toQm(const Eigen::VectorXd& e) {
    qmVector v(int(e.size()));
    for (int i = 0; i < e.size(); i++) v[i] = e(i);
    return v;
}

inline qmMatrix toQm(const Eigen::MatrixXd& e) {
    qmMatrix m(int(e.rows()), int(e.cols()));
    for (int r = 0; r < e.rows(); r++)
        for (int c = 0; c < e.cols(); c++) m[r][c] = e(r, c);
    return m;
}

inline qmUnitQuaternion toQm(const Eigen::Quaterniond& q) {
    return qmUnitQuaternion(q.w(), q.x(), q.y(), q.z());
}

inline Eigen::VectorXd toEigen(const qmVectorRef& v) {
    Eigen::VectorXd e(v.getLength());
    for (int i = 0; i < v.getLength(); i++) e(i) = v[i];
    return e;
}

inline Eigen::MatrixXd toEigen(const qmMatrixRef& m) {
    Eigen::MatrixXd e(m.getHeight(), m.getWidth());
    for (int r = 0; r < m.getHeight(); r++)
        for (int c = 0; c < m.getWidth(); c++) e(r, c) = m[r][c];
    return e;
}

}  // namespace tl::testing
