// tl3d calibrate on the stereo demo: both views of 300 frames through the
// real server (argument: the source width, 640 or 1280, tracked at half of
// it), the records through the real `tl3d calibrate` with the demo's beta and
// baseline, the rig it writes against the demo's true rig. Counters:
//   rot_err_deg    angle of R_self^T R_true (goal: at most 0.2)
//   rot_err_sd     the same in standard deviations of the estimate (a third
//                  of rot_uncertainty_deg): the noise of the centres alone
//                  keeps it mostly below 2, so that well above 3 is a fault
//   tdir_err_deg   angle between the two T (goal: at most 1)
//   axis_deg       the angle between the optical axes it reports
//   *_err_pct      per part (h, l, r) the median 3-D error of the
//                  triangulated centre with the self-calibrated rig, in % of
//                  the distance to the left camera (goal: at most 1), and
//                  *_err_pct_true with the true rig
//   converged, points, steps, rms   from its JSON line
//   rot_uncertainty_deg, tdir_uncertainty_deg   the bounds it gives on the
//                  two errors (asked to accept any, so that the figures
//                  above are there to see); said_uncertain is 1 when either
//                  exceeds the default 0.5 degrees, where it writes no rig
// Time: the whole tl3d calibrate run (reading both logs, estimating).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "tl3d/RecordReader.h"
#include "tl3d/StereoRig.h"
#include "tl3d/StereoTracker.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

constexpr int kFrames = 300;

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double field(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Median 3-D error per part, in % of the distance, over the frames whose
// part the rig triangulates.
void errors(const StereoRig& rig, const std::vector<tlPerson> records[2], double pct[3]) {
    StereoTracker tracker(rig);
    Frame3d f;
    std::vector<double> e[3];
    const size_t n = std::min(records[0].size(), records[1].size());
    for (size_t k = 0; k < n; ++k) {
        tracker.process(records[0][k], records[1][k], k / 30.0, f);
        const vlDemo3dTruth t = vlDemo3dScene::truth(static_cast<long>(records[0][k].frameNumber));
        for (int p = 0; p < 3; ++p) {
            if (!f.measured[p].valid) continue;
            double d2 = 0, r2 = 0;
            for (int i = 0; i < 3; ++i) {
                d2 += (f.measured[p].x[i] - t.left[p][i]) * (f.measured[p].x[i] - t.left[p][i]);
                r2 += t.left[p][i] * t.left[p][i];
            }
            e[p].push_back(100 * std::sqrt(d2 / r2));
        }
    }
    for (int p = 0; p < 3; ++p) pct[p] = median(e[p]);
}

void BM_DemoSelfCalibration(benchmark::State& state) {
    const std::string size =
        std::to_string(state.range(0)) + "x" + std::to_string(state.range(0) * 3 / 4);
    tl::TempDir dir;
    const std::string logs[2] = {dir.path() + "/left.jsonl", dir.path() + "/right.jsonl"};
    std::vector<tlPerson> records[2];
    for (int camera = 0; camera < 2; ++camera) {
        const tl::ProgramResult p =
            tl::runProgram(tl::builtProgram("tessrak/tralvik"),
                           {"-video", std::string(camera ? "demo3d:right:" : "demo3d:left:") + size,
                            "-subpixel", "-nodpy", "-frames", std::to_string(kFrames), "-record",
                            logs[camera], "-path", std::string(TL_SOURCE_DIR) + "/data"},
                           "", 600);
        if (p.status != 0) state.SkipWithError(("tralvik failed: " + p.err).c_str());
        RecordReader reader(logs[camera]);
        std::string why;
        tlPerson person;
        if (reader.open(why) == 0)
            while (reader.next(person, why) == PersonStream::Ok) records[camera].push_back(person);
    }
    const vlDemo3dRig truth = vlDemo3dScene::rig();
    char beta[32], baseline[32];
    std::snprintf(beta, sizeof beta, "%.17g", truth.beta);
    std::snprintf(baseline, sizeof baseline, "%.17g", truth.baseline);
    const std::string rigPath = dir.path() + "/self.rig";
    tl::ProgramResult r;
    for (auto _ : state)
        r = tl::runProgram(tl::builtProgram("tl3d/tl3d"),
                           {"calibrate", logs[0], logs[1], "--beta", beta, "--baseline", baseline,
                            "--max-uncertainty", "180", "-o", rigPath},
                           "", 600);
    state.counters["converged"] = r.out.find("\"status\":\"converged\"") != std::string::npos;
    state.counters["points"] = field(r.out, "points");
    state.counters["steps"] = field(r.out, "steps");
    state.counters["rms"] = field(r.out, "rms");
    state.counters["axis_deg"] = field(r.out, "axisAngle");
    state.counters["rot_uncertainty_deg"] = field(r.out, "rotationUncertainty");
    state.counters["tdir_uncertainty_deg"] = field(r.out, "directionUncertainty");
    state.counters["said_uncertain"] = !(field(r.out, "rotationUncertainty") <= 0.5 &&
                                         field(r.out, "directionUncertainty") <= 0.5);
    StereoRig self;
    std::string why;
    if (r.status != 0 || self.read(rigPath, why)) {
        state.SkipWithError(("tl3d calibrate: " + r.out + r.err + why).c_str());
        return;
    }
    const StereoRig trueRig = StereoRig::fromDemo(truth);
    double trace = 0, dot = 0, a = 0, b = 0;
    for (int k = 0; k < 9; ++k) trace += self.R[k] * trueRig.R[k];
    for (int k = 0; k < 3; ++k) {
        dot += self.T[k] * trueRig.T[k];
        a += self.T[k] * self.T[k];
        b += trueRig.T[k] * trueRig.T[k];
    }
    state.SetLabel(std::to_string(state.range(0) / 2) + "x" +
                   std::to_string(state.range(0) * 3 / 8) + " tracked");
    const double degrees = 180 / M_PI;
    const double rotation = std::acos(std::min(1.0, (trace - 1) / 2)) * degrees;
    state.counters["rot_err_deg"] = rotation;
    state.counters["rot_err_sd"] = rotation / (field(r.out, "rotationUncertainty") / 3);
    state.counters["tdir_err_deg"] = std::acos(std::min(1.0, dot / std::sqrt(a * b))) * degrees;
    double pct[3], pctTrue[3];
    errors(self, records, pct);
    errors(trueRig, records, pctTrue);
    const char* names[3] = {"h", "l", "r"};
    for (int p = 0; p < 3; ++p) {
        state.counters[std::string(names[p]) + "_err_pct"] = pct[p];
        state.counters[std::string(names[p]) + "_err_pct_true"] = pctTrue[p];
    }
}
BENCHMARK(BM_DemoSelfCalibration)
    ->ArgNames({"source_width"})
    ->Arg(640)
    ->Arg(1280)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
