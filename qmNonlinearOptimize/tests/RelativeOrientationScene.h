#pragma once
// Correspondences of random points through a random rig whose cameras share
// one beta, with optional image noise, and the state vector of the truth.
#include <random>

#include "qmComputeGeometry/tests/SyntheticRig.h"

namespace tl::testing {

struct Correspondences {
    Rig rig;
    std::vector<Eigen::Vector3d> points; // left frame
    qmVector uL, vL, uR, vR;

    // (T_x, T_y, beta T_z, q, Z_0 .. Z_N-1).
    qmVector truth() const
    {
        const int n = int(points.size());
        qmVector x(n + 7);
        x[0] = rig.T.x();
        x[1] = rig.T.y();
        x[2] = rig.bL * rig.T.z();
        x[3] = rig.q.w();
        x[4] = rig.q.x();
        x[5] = rig.q.y();
        x[6] = rig.q.z();
        for (int i = 0; i < n; i++)
            x[7 + i] = points[i].z();
        return x;
    }
};

// noise: standard deviation in image units.
inline Correspondences makeCorrespondences(std::mt19937& rng, int n, double noise)
{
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

// A rough start: no rotation, a sideways unit baseline, the fixed depth of
// point 0 known, every other depth 5.
inline void roughStart(qmVectorRef& x, const Correspondences& c)
{
    x.copy(c.truth());
    x[0] = -1;
    x[1] = 0;
    x[2] = 0;
    x[3] = 1;
    x[4] = x[5] = x[6] = 0;
    for (int i = 1; i < int(c.points.size()); i++)
        x[7 + i] = 5;
}

// Angle in degrees of the rotation between two quaternions.
inline double rotationErrorDegrees(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b)
{
    return a.angularDistance(b) * 180.0 / 3.14159265358979323846;
}

}  // namespace tl::testing
