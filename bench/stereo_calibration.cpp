// noStereoCalibration on synthetic rigs: 640-pixel frames with a 60-degree
// field of view, cameras converging by 20 to 60 degrees, half a pixel of
// noise. Counters over the rigs: median errors of the calibration and of the
// eight-point essential matrix on the same points, the shares that say
// converged and uncertain, and silent failures (converged yet more than 0.5
// degrees off).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qmComputeGeometry/tests/SyntheticRig.h"
#include "qmNonlinearOptimize/noStereoCalibration.h"
#include "qmNonlinearOptimize/tests/CalibrationScene.h"

using namespace tl::testing;

namespace {

const double kBeta = 2 * std::tan(30 * 3.14159265358979323846 / 180);
const double kNoise = 0.5 / 640;
const int kRigs = 400;

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

std::vector<CalibrationScene> scenes(int points, int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> convergence(20, 60), tilt(-10, 10), roll(-5, 5);
    std::vector<CalibrationScene> out;
    for (int k = 0; k < count; k++)
        out.push_back(makeCalibrationScene(rng, points, convergence(rng), tilt(rng), roll(rng),
                                           kBeta, kBeta, kNoise));
    return out;
}

// Argument: correspondences per rig. Timed: calibrating all the rigs.
// A run is off when its rotation or the direction of its T is more than
// 0.5 degrees from the truth; it fails silently when it is off yet says
// converged. Shares are of all rigs, apart from good_said_converged (of the
// runs that are not off, those that say converged) and covered (of the
// runs with an uncertainty, those whose errors are within it).
void BM_CalibrateSyntheticRigs(benchmark::State& state) {
    const std::vector<CalibrationScene> rigs = scenes(int(state.range(0)), kRigs, 3);
    std::vector<double> rot, dir, rotLinear, dirLinear, rotUncertainty;
    int converged = 0, uncertain = 0, silent = 0, good = 0, goodConverged = 0, told = 0,
        covered = 0, linearFailed = 0;
    for (auto _ : state) {
        rot.clear();
        dir.clear();
        rotUncertainty.clear();
        converged = uncertain = silent = good = goodConverged = told = covered = 0;
        for (const CalibrationScene& s : rigs) {
            noStereoCalibration cal;
            cal.betaLeft = cal.betaRight = kBeta;
            cal.calibrate(s.uL, s.vL, s.uR, s.vR);
            if (cal.status == noStatus::Degenerate) continue;
            const double r = angleDegrees(toEigen(cal.R), s.R);
            const double d = directionDegrees(toEigen(cal.T), s.T);
            rot.push_back(r);
            dir.push_back(d);
            const bool off = r > 0.5 || d > 0.5, said = cal.status == noStatus::Converged;
            converged += said;
            uncertain += cal.status == noStatus::Uncertain;
            silent += said && off;
            good += !off;
            goodConverged += said && !off;
            if (std::isfinite(cal.rotationUncertainty) && cal.rotationUncertainty >= 0) {
                told++;
                covered += r <= cal.rotationUncertainty && d <= cal.directionUncertainty;
                rotUncertainty.push_back(cal.rotationUncertainty);
            }
        }
    }
    rotLinear.clear();
    dirLinear.clear();
    for (const CalibrationScene& s : rigs) {
        qmMatrix R(3, 3);
        qmVector T(3);
        if (noStereoCalibration::essentialMatrix(s.uL, s.vL, s.uR, s.vR, kBeta, kBeta, R, T)) {
            linearFailed++;
            continue;
        }
        rotLinear.push_back(angleDegrees(toEigen(R), s.R));
        dirLinear.push_back(directionDegrees(toEigen(T), s.T));
    }
    const double all = double(rigs.size());
    state.counters["rigs"] = all;
    state.counters["converged_share"] = converged / all;
    state.counters["uncertain_share"] = uncertain / all;
    state.counters["silent_failure_share"] = silent / all;
    state.counters["good_said_converged"] = good ? double(goodConverged) / good : -1;
    state.counters["covered"] = told ? double(covered) / told : -1;
    state.counters["median_rot_uncertainty_deg"] =
        rotUncertainty.empty() ? -1 : median(rotUncertainty);
    state.counters["median_rot_deg"] = rot.empty() ? -1 : median(rot);
    state.counters["median_tdir_deg"] = dir.empty() ? -1 : median(dir);
    state.counters["median_rot_deg_8point"] = rotLinear.empty() ? -1 : median(rotLinear);
    state.counters["median_tdir_deg_8point"] = dirLinear.empty() ? -1 : median(dirLinear);
    state.counters["8point_failed"] = linearFailed;
}
BENCHMARK(BM_CalibrateSyntheticRigs)
    ->Arg(10)
    ->Arg(20)
    ->Arg(50)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One calibration of 1,000 correspondences (goal: under a second on one core).
void BM_Calibrate1000(benchmark::State& state) {
    const std::vector<CalibrationScene> rigs = scenes(1000, 1, 4);
    const CalibrationScene& s = rigs[0];
    noStereoCalibration cal;
    cal.betaLeft = cal.betaRight = kBeta;
    for (auto _ : state) benchmark::DoNotOptimize(cal.calibrate(s.uL, s.vL, s.uR, s.vR));
    state.counters["steps"] = cal.steps;
    state.counters["starts"] = cal.starts;
    state.counters["rot_deg"] = angleDegrees(toEigen(cal.R), s.R);
}
BENCHMARK(BM_Calibrate1000)->Unit(benchmark::kMillisecond);

}  // namespace
