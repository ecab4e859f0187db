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
#include "qmNonlinearOptimize/tests/BlobScene.h"
#include "qmNonlinearOptimize/tests/RelativeOrientationScene.h"

using namespace tl::testing;

namespace {

constexpr double kFocalPixels = 800.0;

// Takes its own copy because nth_element reorders the values. For an even count it returns the
// upper of the two middle values, so 50 entries give sorted index 25 rather than an average. The
// vector must not be empty.
double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Counts the steps the estimator takes.
class CountingBlob : public noErfBlob {
  public:
    // Counts and then forwards to the base class unchanged, so the fit runs exactly as with a
    // plain noErfBlob. The count covers the lifetime of the object, so a new object is needed for
    // each fit.
    qmVectorRef& add(const qmVectorRef& x, const qmVectorRef& dx) override {
        steps++;
        return noErfBlob::add(x, dx);
    }
    int steps = 0;
};

// Rebuilds the covariance from the parameter vector: a quaternion in w, x, y, z order at 3 to 6
// and axis lengths at 7 to 9, which are squared. Comparing the matrices instead of the parameters
// matters because several vectors describe one blob: L = (2, 1, 1) and (-2, 1, 1) give the same C.
// The result is the Frobenius norm of the difference relative to the true covariance.
double covarianceError(const qmVectorRef& x, const BlobScene& b) {
    const Eigen::Quaterniond q(x[3], x[4], x[5], x[6]);
    const Eigen::Vector3d L(x[7], x[8], x[9]);
    const Eigen::Matrix3d C =
        q.toRotationMatrix() * L.cwiseAbs2().asDiagonal() * q.toRotationMatrix().transpose();
    return (C - b.covariance()).norm() / b.covariance().norm();
}

// Fits every case from the linear start; the counters are medians over the
// cases. Without noise the residual reaches 1e-12; with noise every fit
// runs its 50 steps.
void BM_BlobFit(benchmark::State& state) {
    const double noise = state.range(0) * 0.1;
    std::mt19937 rng(1);
    std::vector<BlobScene> cases;
    for (int k = 0; k < 50; k++) cases.push_back(randomBlob(rng, noise));
    std::vector<double> steps, centreError, covError, covErrorStart;
    for (auto _ : state) {
        // Emptied on each pass, so the medians cover the 50 fits of the last pass however often
        // the benchmark repeats the loop. The reported time is for all 50 fits together, including
        // their setup and error figures.
        steps.clear();
        centreError.clear();
        covError.clear();
        covErrorStart.clear();
        for (const BlobScene& b : cases) {
            CountingBlob f;
            f.init(toQm(b.measurement), b.rig.bL, toQm(Eigen::VectorXd(b.rig.T)), toQm(b.rig.q));
            noIterativeReweightedLeastSquares irls;
            irls.init(f);
            configureBlobFit(irls, 50);
            f.computeLinearInit(irls.x);
            // Has to be read before estimate(), which replaces the linear start in irls.x with the
            // fitted parameters.
            covErrorStart.push_back(covarianceError(irls.x, b));
            irls.estimate();
            steps.push_back(f.steps);
            centreError.push_back((toEigen(irls.x).head<3>() - b.centre).norm() / b.centre.norm());
            covError.push_back(covarianceError(irls.x, b));
        }
    }
    state.counters["fits"] = double(cases.size());
    state.counters["median_steps"] = median(steps);
    state.counters["median_centre_rel_err"] = median(centreError);
    state.counters["median_cov_rel_err"] = median(covError);
    state.counters["median_cov_rel_err_start"] = median(covErrorStart);
}
BENCHMARK(BM_BlobFit)->Arg(0)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

struct Recovery {
    double rotationDegrees;
    double directionDegrees;
};

// Runs one solve of at most 20 iterations and measures it against the rig that produced the
// points. The seed only matters when fromTruth is false; the same seed then repeats the same
// perturbation.
Recovery solve(const Correspondences& c, bool fromTruth, unsigned seed) {
    noErfRelativeOrientation f;
    f.init(c.uL, c.vL, c.uR, c.vR);
    f.beta = c.rig.bL;
    noIterativeReweightedLeastSquares irls;
    irls.init(f);
    irls.D.setDiagonal(1e-6);
    irls.absTolerance = 1e-12;
    irls.maxIterations = 20;
    if (fromTruth)
        irls.x.copy(c.truth());
    else {
        std::mt19937 rng(seed);
        perturbedStart(irls.x, c, rng);
    }
    irls.estimate();
    const Eigen::Quaterniond q(irls.x[3], irls.x[4], irls.x[5], irls.x[6]);
    // The third parameter is the translation's z multiplied by beta, so it is divided out before
    // comparing with the rig's T. Only directions are compared, since both vectors are normalized.
    const Eigen::Vector3d T(irls.x[0], irls.x[1], irls.x[2] / f.beta);
    return {rotationErrorDegrees(q.normalized(), c.rig.q),
            std::acos(std::min(1.0, T.normalized().dot(c.rig.T.normalized()))) * 180 / M_PI};
}

// Arguments: number of correspondences, noise in tenths of a pixel. Timed:
// a solve from a start 5 degrees and 10-20 % off. Counters over 20 rigs: the
// errors reached from there and, for reference, from a start at the truth.
void BM_RelativeOrientation(benchmark::State& state) {
    const int n = int(state.range(0));
    // Tenths of a pixel become image units: an argument of 5 is 0.5 / 800 = 0.000625.
    const double noise = state.range(1) * 0.1 / kFocalPixels;
    std::mt19937 rng(2);
    std::vector<Correspondences> cases;
    for (int k = 0; k < 20; k++) cases.push_back(makeCorrespondences(rng, n, noise));
    size_t k = 0;
    // Cycles through the 20 rigs, so the time averages over different geometries; the fixed seed
    // keeps the work repeatable.
    for (auto _ : state) benchmark::DoNotOptimize(solve(cases[k++ % cases.size()], false, 7));
    std::vector<double> rotation, direction, rotationTruth, same;
    unsigned seed = 0;
    for (const Correspondences& c : cases) {
        // Seeds 1 to 20 give each rig its own start, outside the timed loop.
        const Recovery rough = solve(c, false, ++seed), truth = solve(c, true, 0);
        rotation.push_back(rough.rotationDegrees);
        direction.push_back(rough.directionDegrees);
        rotationTruth.push_back(truth.rotationDegrees);
        // Compares the two rotation errors, not the rotations: 0.31 and 0.34 degrees count as the
        // same, 0.31 and 0.40 do not. With 18 of 20 agreeing, same_minimum is 0.9.
        same.push_back(std::abs(rough.rotationDegrees - truth.rotationDegrees) < 0.05 ? 1 : 0);
    }
    state.counters["median_rot_deg"] = median(rotation);
    state.counters["max_rot_deg"] = *std::max_element(rotation.begin(), rotation.end());
    state.counters["median_tdir_deg"] = median(direction);
    state.counters["median_rot_deg_from_truth"] = median(rotationTruth);
    double agree = 0;
    for (double s : same) agree += s;
    state.counters["same_minimum"] = agree / same.size();
}
BENCHMARK(BM_RelativeOrientation)
    ->ArgsProduct({{10, 20, 50, 100}, {5, 10}})
    ->Unit(benchmark::kMillisecond);

void BM_BlobJacobian(benchmark::State& state) {
    std::mt19937 rng(3);
    const BlobScene b = randomBlob(rng);
    noErfBlob f;
    f.init(toQm(b.measurement), b.rig.bL, toQm(Eigen::VectorXd(b.rig.T)), toQm(b.rig.q));
    qmVector x(10);
    f.computeLinearInit(x);
    for (auto _ : state) benchmark::DoNotOptimize(f.jacobian(x).array);
}
BENCHMARK(BM_BlobJacobian);

}  // namespace
