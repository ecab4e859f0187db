// The blob fit and the relative orientation on synthetic rigs: time per
// solve, iterations and recovery errors (counters). Image noise is given in
// pixels of a camera with a focal length of 800 pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noErfBlob.h"
#include "qmNonlinearOptimize/noErfRelativeOrientation.h"
#include "qmNonlinearOptimize/noIterativeReweightedLeastSquares.h"
#include "qmNonlinearOptimize/tests/RelativeOrientationScene.h"

using namespace tl::testing;

namespace {

constexpr double kFocalPixels = 800.0;

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Counts the steps the estimator takes.
class CountingBlob : public noErfBlob {
public:
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override
    {
        steps++;
        return noErfBlob::add(x, dx);
    }
    int steps = 0;
};

struct BlobCase {
    Rig rig;
    Eigen::Vector3d centre;
    Eigen::Matrix3d C;
    qmVector measurement{10};
};

// Image means get the pixel noise; covariance entries 5 % relative noise.
BlobCase makeBlobCase(std::mt19937& rng, double noisePixels)
{
    std::normal_distribution<double> e(0.0, 1.0);
    std::uniform_real_distribution<double> len(0.05, 0.3);
    BlobCase b;
    b.rig = randomRig(rng, 0.35, true);
    b.centre = randomPoint(rng, b.rig);
    const Eigen::Matrix3d B = randomRotation(rng, 3.0).toRotationMatrix();
    const Eigen::Vector3d L(len(rng), len(rng), len(rng));
    b.C = B * L.cwiseAbs2().asDiagonal() * B.transpose();
    const double beta = b.rig.bL;
    const Eigen::Vector3d XR = b.rig.R * b.centre + b.rig.T;
    const Eigen::Matrix<double, 2, 3> J[2] = {projectionJacobian(b.centre, beta),
                                              projectionJacobian(XR, beta) * b.rig.R};
    const Eigen::Vector2d mean[2] = {project(b.centre, beta), project(XR, beta)};
    const double sigma = noisePixels / (kFocalPixels * beta);
    for (int c = 0; c < 2; c++) {
        const Eigen::Matrix2d S = J[c] * b.C * J[c].transpose();
        b.measurement[5 * c] = mean[c].x() + sigma * e(rng);
        b.measurement[5 * c + 1] = mean[c].y() + sigma * e(rng);
        const double f = noisePixels > 0 ? 0.05 : 0.0;
        b.measurement[5 * c + 2] = S(0, 0) * (1 + f * e(rng));
        b.measurement[5 * c + 3] = S(1, 1) * (1 + f * e(rng));
        b.measurement[5 * c + 4] = S(0, 1) + f * std::sqrt(S(0, 0) * S(1, 1)) * e(rng);
    }
    return b;
}

// Argument: noise in tenths of a pixel.
void BM_BlobFit(benchmark::State& state)
{
    const double noise = state.range(0) * 0.1;
    std::mt19937 rng(1);
    std::vector<BlobCase> cases;
    for (int k = 0; k < 50; k++)
        cases.push_back(makeBlobCase(rng, noise));
    std::vector<double> steps, centreError, covError;
    size_t k = 0;
    for (auto _ : state) {
        const BlobCase& b = cases[k++ % cases.size()];
        CountingBlob f;
        f.init(b.measurement, b.rig.bL, toQm(Eigen::VectorXd(b.rig.T)), toQm(b.rig.q));
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        for (int c = 0; c < 2; c++)
            for (int i = 2; i < 5; i++)
                irls.W[5 * c + i][5 * c + i] = 1e4;
        irls.D.setDiagonal(1e-9);
        irls.absTolerance = 1e-12;
        irls.maxIterations = 50;
        f.computeLinearInit(irls.x);
        irls.estimate();
        if (k <= cases.size()) {
            steps.push_back(f.steps);
            centreError.push_back((toEigen(irls.x).head<3>() - b.centre).norm() / b.centre.norm());
            const Eigen::Quaterniond q(irls.x[3], irls.x[4], irls.x[5], irls.x[6]);
            const Eigen::Vector3d L(irls.x[7], irls.x[8], irls.x[9]);
            const Eigen::Matrix3d C =
                q.toRotationMatrix() * L.cwiseAbs2().asDiagonal() * q.toRotationMatrix().transpose();
            covError.push_back((C - b.C).norm() / b.C.norm());
        }
    }
    state.counters["median_steps"] = median(steps);
    state.counters["median_centre_rel_err"] = median(centreError);
    state.counters["median_cov_rel_err"] = median(covError);
}
BENCHMARK(BM_BlobFit)->Arg(0)->Arg(5)->Arg(10)->Unit(benchmark::kMicrosecond);

// Arguments: number of correspondences, noise in tenths of a pixel.
void BM_RelativeOrientation(benchmark::State& state)
{
    const int n = int(state.range(0));
    const double noise = state.range(1) * 0.1 / kFocalPixels;
    std::mt19937 rng(2);
    std::vector<Correspondences> cases;
    for (int k = 0; k < 20; k++)
        cases.push_back(makeCorrespondences(rng, n, noise));
    std::vector<double> rotation, direction;
    size_t k = 0;
    for (auto _ : state) {
        const Correspondences& c = cases[k++ % cases.size()];
        noErfRelativeOrientation f;
        f.init(c.uL, c.vL, c.uR, c.vR);
        f.beta = c.rig.bL;
        noIterativeReweightedLeastSquares irls;
        irls.init(f);
        irls.D.setDiagonal(1e-6);
        irls.absTolerance = 1e-12;
        irls.maxIterations = 20;
        // Start: no rotation, a sideways baseline, the fixed depth known,
        // every other depth 5.
        const qmVector truth = c.truth();
        irls.x.copy(truth);
        irls.x[0] = -1;
        irls.x[1] = irls.x[2] = 0;
        irls.x[3] = 1;
        irls.x[4] = irls.x[5] = irls.x[6] = 0;
        for (int i = 1; i < n; i++)
            irls.x[7 + i] = 5;
        irls.estimate();
        if (k <= cases.size()) {
            const Eigen::Quaterniond q(irls.x[3], irls.x[4], irls.x[5], irls.x[6]);
            rotation.push_back(rotationErrorDegrees(q.normalized(), c.rig.q));
            const Eigen::Vector3d T(irls.x[0], irls.x[1], irls.x[2] / f.beta);
            direction.push_back(std::acos(std::min(1.0, T.normalized().dot(c.rig.T.normalized()))) *
                                180 / M_PI);
        }
    }
    state.counters["median_rot_deg"] = median(rotation);
    state.counters["max_rot_deg"] = *std::max_element(rotation.begin(), rotation.end());
    state.counters["median_tdir_deg"] = median(direction);
}
BENCHMARK(BM_RelativeOrientation)
    ->ArgsProduct({{10, 20, 50, 100}, {5, 10}})
    ->Unit(benchmark::kMillisecond);

void BM_BlobJacobian(benchmark::State& state)
{
    std::mt19937 rng(3);
    const BlobCase b = makeBlobCase(rng, 0.0);
    noErfBlob f;
    f.init(b.measurement, b.rig.bL, toQm(Eigen::VectorXd(b.rig.T)), toQm(b.rig.q));
    qmVector x(10);
    f.computeLinearInit(x);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.jacobian(x).array);
}
BENCHMARK(BM_BlobJacobian);

}  // namespace
