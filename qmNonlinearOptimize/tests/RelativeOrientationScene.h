#pragma once
// Correspondences of random points through a random rig whose cameras share
// one beta, with optional image noise, and the state vector of the truth.
#include <random>

#include "qmComputeGeometry/tests/SyntheticRig.h"

namespace tl::testing {

struct Correspondences {
    Rig rig;
    std::vector<Eigen::Vector3d> points;  // left frame
    qmVector uL, vL, uR, vR;

    // (T_x, T_y, beta T_z, q, Z_0 .. Z_N-1).
    qmVector truth() const {
        const int n = int(points.size());
        qmVector x(n + 7);
        x[0] = rig.T.x();
        x[1] = rig.T.y();
        x[2] = rig.bL * rig.T.z();
        x[3] = rig.q.w();
        x[4] = rig.q.x();
        x[5] = rig.q.y();
        x[6] = rig.q.z();
        for (int i = 0; i < n; i++) x[7 + i] = points[i].z();
        return x;
    }
};

// noise: standard deviation in image units.
inline Correspondences makeCorrespondences(std::mt19937& rng, int n, double noise) {
    std::normal_distribution<double> e(0.0, 1.0);
    Correspondences c;
    c.rig = randomRig(rng, 0.35, true);
    c.uL.set(n);
    c.vL.set(n);
    c.uR.set(n);
    c.vR.set(n);
    for (int i = 0; i < n; i++) {
        const Eigen::Vector3d P = randomPoint(rng, c.rig);
        c.points.push_back(P);
        const Eigen::Vector2d l = project(P, c.rig.bL);
        const Eigen::Vector2d r = project(c.rig.R * P + c.rig.T, c.rig.bL);
        c.uL[i] = l.x() + noise * e(rng);
        c.vL[i] = l.y() + noise * e(rng);
        c.uR[i] = r.x() + noise * e(rng);
        c.vR[i] = r.y() + noise * e(rng);
    }
    return c;
}

// A start near the truth: the rotation off by 5 degrees about a random axis,
// the translation by 10 % of its length, every depth but the fixed one of
// point 0 by up to 20 %.
inline void perturbedStart(qmVectorRef& x, const Correspondences& c, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const Eigen::Vector3d axis = Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized();
    const Eigen::Quaterniond q =
        c.rig.q * Eigen::Quaterniond(Eigen::AngleAxisd(5.0 * 3.14159265358979 / 180, axis));
    const Eigen::Vector3d T =
        c.rig.T + 0.1 * c.rig.T.norm() * Eigen::Vector3d(u(rng), u(rng), u(rng)).normalized();
    x.copy(c.truth());
    x[0] = T.x();
    x[1] = T.y();
    x[2] = c.rig.bL * T.z();
    x[3] = q.w();
    x[4] = q.x();
    x[5] = q.y();
    x[6] = q.z();
    for (int i = 1; i < int(c.points.size()); i++) x[7 + i] *= 1 + 0.2 * u(rng);
}

// Angle in degrees of the rotation between two quaternions.
inline double rotationErrorDegrees(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
    return a.angularDistance(b) * 180.0 / 3.14159265358979323846;
}

}  // namespace tl::testing
