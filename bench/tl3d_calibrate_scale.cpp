// tl3d calibrate's estimator against the number of frame pairs: the stereo
// demo's projected truth with half a pixel of noise (three correspondences
// per pair), 300 to 10,000 pairs, as many as a long recording gives. The
// goal is memory and time linear in the correspondences: 10,000 pairs in
// under 10 s and under 200 MB. Counters:
//   peak_mb       the process's peak resident memory during the estimate,
//                 above what it held before (the peak is reset first)
//   points        correspondences, status 0 when converged
//   rot_err_deg   angle of the estimated rotation from the demo's
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tl3d/tests/DemoCalibration.h"
#include "tl3d/tests/DemoRecords.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

// VmHWM or VmRSS of this process, MB.
double statusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024;
    return NAN;
}

// Sets the peak resident memory back to the current one (Linux 4.0 on).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_CalibrateFramePairs(benchmark::State& state) {
    const long pairs = state.range(0);
    std::vector<double> c[4];
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 0.5 / 640);
    for (long n = 0; n < pairs; ++n) {
        const tlPerson l = tltest::demoRecord(0, n), r = tltest::demoRecord(1, n);
        const tlImagePoint* lp[3] = {&l.head, &l.leftHand, &l.rightHand};
        const tlImagePoint* rp[3] = {&r.head, &r.leftHand, &r.rightHand};
        for (int p = 0; p < 3; ++p) {
            c[0].push_back(lp[p]->u + noise(rng));
            c[1].push_back(lp[p]->v + noise(rng));
            c[2].push_back(rp[p]->u + noise(rng));
            c[3].push_back(rp[p]->v + noise(rng));
        }
    }
    double peak = 0, rotation = NAN;
    int status = -1, points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double before = statusMb("VmRSS:");
        tltest::DemoCalibration d;
        state.ResumeTiming();
        tltest::calibrateDemo(c, 180, d);
        state.PauseTiming();
        peak = statusMb("VmHWM:") - before;
        status = d.cal.status == noStatus::Converged ? 0 : static_cast<int>(d.cal.status);
        rotation = d.rotationError;
        points = d.cal.points;
        state.ResumeTiming();
    }
    state.counters["peak_mb"] = peak;
    state.counters["points"] = points;
    state.counters["status"] = status;
    state.counters["rot_err_deg"] = rotation;
}

}  // namespace

BENCHMARK(BM_CalibrateFramePairs)
    ->Arg(300)
    ->Arg(600)
    ->Arg(1200)
    ->Arg(2400)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
