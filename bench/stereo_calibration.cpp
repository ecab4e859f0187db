// noStereoCalibration on synthetic rigs: 640-pixel frames with a 60-degree
// field of view, cameras converging by 20 to 60 degrees, half a pixel of
// noise. Counters over the rigs: median errors of the calibration and of the
// eight-point essential matrix on the same points, how many converged, and
// silent failures (converged yet more than 0.5 degrees off).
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

// Argument: correspondences per rig. Timed: calibrating all 50 rigs.
void BM_CalibrateSyntheticRigs(benchmark::State& state) {
    const std::vector<CalibrationScene> rigs = scenes(int(state.range(0)), 50, 3);
    std::vector<double> rot, dir, rotLinear, dirLinear;
    int converged = 0, silent = 0, linearFailed = 0;
    for (auto _ : state) {
        rot.clear();
        dir.clear();
        converged = silent = 0;
        for (const CalibrationScene& s : rigs) {
            noStereoCalibration cal;
            cal.betaLeft = cal.betaRight = kBeta;
            cal.calibrate(s.uL, s.vL, s.uR, s.vR);
            if (cal.status == noStatus::Degenerate) continue;
            const double r = angleDegrees(toEigen(cal.R), s.R);
            rot.push_back(r);
            dir.push_back(directionDegrees(toEigen(cal.T), s.T));
            if (cal.status == noStatus::Converged) {
                converged++;
                if (r > 0.5) silent++;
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
    state.counters["rigs"] = double(rigs.size());
    state.counters["converged"] = converged;
    state.counters["silent_failures"] = silent;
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
