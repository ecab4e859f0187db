// Triangulation cost and accuracy. With pixel-level noise the closest-point
// triangulation (cgTriangle::Point) is compared with a linear (DLT)
// triangulation solved by SVD in Eigen on the same data; the counters give
// the median and RMS 3-D error of each, relative to the point's distance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "qmComputeGeometry/cgTriangle.h"
#include "qmComputeGeometry/tests/SyntheticRig.h"

using namespace tl::testing;

namespace {

struct Observation {
    Eigen::Vector3d P;
    Eigen::Vector2d l, r;
};

struct Scene {
    Rig rig;
    cgTriangle triangle;
    std::vector<Observation> obs;
};

// Image coordinates are in units of the camera frame, where the focal length
// is 1/beta; with a focal length of 800 pixels one pixel is 1/(800 beta).
constexpr double kFocalPixels = 800.0;

// noisePixels: standard deviation of the image noise in pixels.
Scene makeScene(unsigned seed, int count, double noisePixels) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    Scene s;
    s.rig = randomRig(rng);
    s.triangle.q = toQm(s.rig.q);
    s.triangle.q.getRotationMatrix(s.triangle.R);
    for (int i = 0; i < 3; i++) s.triangle.T[i] = s.rig.T(i);
    s.triangle.bL = s.rig.bL;
    s.triangle.bR = s.rig.bR;
    for (int k = 0; k < count; k++) {
        Observation o;
        o.P = randomPoint(rng, s.rig);
        const double sl = noisePixels / (kFocalPixels * s.rig.bL);
        const double sr = noisePixels / (kFocalPixels * s.rig.bR);
        o.l = project(o.P, s.rig.bL) + sl * Eigen::Vector2d(n(rng), n(rng));
        o.r = project(s.rig.R * o.P + s.rig.T, s.rig.bR) + sr * Eigen::Vector2d(n(rng), n(rng));
        s.obs.push_back(o);
    }
    return s;
}

// Linear triangulation: each view gives two equations u (1 + beta Z) = X,
// v (1 + beta Z) = Y in that camera's frame; solved in the left frame by SVD.
Eigen::Vector3d linearTriangulation(const Rig& rig, const Observation& o) {
    Eigen::Matrix<double, 4, 4> A;
    // Left: [I | 0] rows; right: [R | T].
    Eigen::Matrix<double, 3, 4> PL = Eigen::Matrix<double, 3, 4>::Zero(), PR;
    PL.leftCols<3>().setIdentity();
    PR.leftCols<3>() = rig.R;
    PR.col(3) = rig.T;
    const Eigen::Vector2d img[2] = {o.l, o.r};
    const double beta[2] = {rig.bL, rig.bR};
    const Eigen::Matrix<double, 3, 4>* P[2] = {&PL, &PR};
    for (int c = 0; c < 2; c++) {
        // Homogeneous depth row: 1 + beta Z.
        const Eigen::Matrix<double, 1, 4> w =
            beta[c] * P[c]->row(2) + Eigen::Matrix<double, 1, 4>(0, 0, 0, 1);
        A.row(2 * c) = img[c].x() * w - P[c]->row(0);
        A.row(2 * c + 1) = img[c].y() * w - P[c]->row(1);
    }
    const Eigen::Vector4d h =
        Eigen::JacobiSVD<Eigen::Matrix4d>(A, Eigen::ComputeFullV).matrixV().col(3);
    return h.head<3>() / h(3);
}

void BM_Point(benchmark::State& state) {
    Scene s = makeScene(1, 1024, 0.0);
    qmVector p(3);
    real err;
    size_t k = 0;
    for (auto _ : state) {
        const Observation& o = s.obs[k++ & 1023];
        benchmark::DoNotOptimize(s.triangle.Point(o.l.x(), o.l.y(), o.r.x(), o.r.y(), p, &err));
    }
}
BENCHMARK(BM_Point);

void BM_LinearTriangulationEigen(benchmark::State& state) {
    Scene s = makeScene(1, 1024, 0.0);
    size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(linearTriangulation(s.rig, s.obs[k++ & 1023]));
}
BENCHMARK(BM_LinearTriangulationEigen);

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double rms(const std::vector<double>& v) {
    double sum = 0;
    for (double e : v) sum += e * e;
    return std::sqrt(sum / v.size());
}

// Accuracy under image noise (argument: tenths of a pixel).
void BM_PointAccuracy(benchmark::State& state) {
    const double noise = state.range(0) * 0.1;
    std::vector<double> ours, dlt;
    for (auto _ : state) {
        ours.clear();
        dlt.clear();
        for (unsigned seed = 1; seed <= 20; seed++) {
            Scene s = makeScene(seed, 100, noise);
            qmVector p(3);
            for (const Observation& o : s.obs) {
                s.triangle.Point(o.l.x(), o.l.y(), o.r.x(), o.r.y(), p, nullptr);
                ours.push_back((toEigen(p) - o.P).norm() / o.P.norm());
                dlt.push_back((linearTriangulation(s.rig, o) - o.P).norm() / o.P.norm());
            }
        }
    }
    state.counters["median_point"] = median(ours);
    state.counters["median_dlt"] = median(dlt);
    state.counters["rms_point"] = rms(ours);
    state.counters["rms_dlt"] = rms(dlt);
}
BENCHMARK(BM_PointAccuracy)
    ->Arg(0)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Ellipse(benchmark::State& state) {
    cgTriangle t;
    double ml[] = {0.25, 0.01}, mr[] = {-0.25, 0.01}, cl[] = {0.01, 0.002, 0.002, 0.02},
           cr[] = {0.012, 0.001, 0.001, 0.018};
    qmVector meanL(2, ml), meanR(2, mr), point(3);
    qmMatrix covL(2, 2, cl), covR(2, 2, cr), cov(3, 3);
    // The decomposition is traced on standard error; keep it out of the timing.
    std::streambuf* saved = std::cerr.rdbuf(nullptr);
    for (auto _ : state) t.ellipse(meanL, covL, meanR, covR, point, cov);
    std::cerr.rdbuf(saved);
}
BENCHMARK(BM_Ellipse);

}  // namespace
