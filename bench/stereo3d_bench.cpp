// tl3d on the stereo demo with its true rig.
//
//   bench_stereo3d --benchmark_filter=Accuracy   the 3-D accuracy report
//
// Accuracy: both views of 300 frames go through the real server (which
// halves the source: 320 x 240 frames from the default 640 x 480, 640 x 480
// from 1280 x 960), the records through tl3d's
// triangulation and smoothing with the frames' camera times (1/30 s apart),
// and each part's 3-D centre is compared with the demo's truth. Counters per
// part (h head, l left hand, r right hand):
//   *_err_pct   median distance to the truth, in % of the distance to the
//               left camera (goal: at most 0.5)
//   *_err_mm    the same in millimetres; *_smooth_err_mm after smoothing
//   *_valid     share of the frame pairs with the part visible in both views
//               that give a 3-D result (goal: at least 0.95)
//   *_jit_mm    jitter: sd of the frame-to-frame displacement of the error
//               (estimate minus truth), measured and *_smooth_jit_mm smoothed
// CentreBias: per view (L, R) and part, the tracked centre minus the
// projection of the part's 3-D centre, in pixels of the tracked frame, over
// the frames with the part wholly in view: mean (*_du, *_dv) and sd
// (*_sdu, *_sdv). A bias that differs between the views shifts the
// disparity and so the depth (at 320 x 240 a pixel of disparity is about
// 37 mm of depth at 1.75 m), and turns the self-calibrated rig. What is left
// with an exact tracker is the renderer's pixel grid and the perspective
// of the silhouette: a camera sees the outline of an ellipsoid, whose centre
// projects up to 0.07 px (head, 320 wide) off its 3-D centre's projection.
// Cost: StereoTracker::process, the JSON line and the pairing of one frame
// pair (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport/RunProgram.h"
#include "tl3d/FramePairer.h"
#include "tl3d/RecordReader.h"
#include "tl3d/ResultWriter.h"
#include "tl3d/StereoTracker.h"
#include "vlImage/vlDemo3dScene.h"

namespace {

constexpr int kFrames = 300;

struct Run {
    std::vector<tlPerson> records[2];
    std::vector<int> visibleInBoth[3];  // per frame
    std::vector<int> wholly[2][3];      // per camera and frame: 90 % of the part shows
};

// Both views through the real server on the unpaced demo, as two servers
// would publish them (the tracker and the stereo code are built in different
// precisions and do not link into one program).
const Run& trackedRun(int sourceWidth) {
    static std::map<int, Run> runs;
    auto found = runs.find(sourceWidth);
    if (found != runs.end()) return found->second;
    const int sourceHeight = sourceWidth * 3 / 4;
    const std::string size = ":" + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight);
    Run& r = runs[sourceWidth];
    {
        tl::TempDir dir;
        for (int camera = 0; camera < 2; ++camera) {
            const std::string log = dir.path() + (camera ? "/right.jsonl" : "/left.jsonl");
            const tl::ProgramResult p =
                tl::runProgram(tl::builtProgram("tessrak/tralvik"),
                               {"-video", (camera ? "demo3d:right" : "demo3d:left") + size,
                                "-subpixel", "-nodpy", "-frames", std::to_string(kFrames),
                                "-record", log, "-path", std::string(TL_SOURCE_DIR) + "/data"},
                               "", 600);
            if (p.status != 0) std::fprintf(stderr, "tralvik failed: %s\n", p.err.c_str());
            RecordReader reader(log);
            std::string why;
            tlPerson person;
            if (reader.open(why) == 0)
                while (reader.next(person, why) == PersonStream::Ok)
                    r.records[camera].push_back(person);
            r.records[camera].resize(kFrames);
        }
        // Visible in both: most of the part shows in each view.
        for (int camera = 0; camera < 2; ++camera) {
            vlDemo3dScene scene(camera, sourceWidth, sourceHeight, 2);
            std::vector<unsigned char> bytes(size_t(scene.getWidth()) * scene.getHeight() * 2);
            for (int n = 0; n < kFrames; ++n) {
                vlDemoTruth truth;
                scene.render(n, bytes.data(), &truth);
                for (int p = 0; p < 3; ++p) {
                    if (camera == 0) r.visibleInBoth[p].push_back(1);
                    const vlDemoPart& t = truth.part[p];
                    const double area = 4 * M_PI * std::sqrt(t.suu * t.svv - t.suv * t.suv);
                    if (t.visiblePixels < 0.5 * area) r.visibleInBoth[p][n] = 0;
                    r.wholly[camera][p].push_back(t.visiblePixels >= 0.9 * area);
                }
            }
        }
    }
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

double displacementSd(const std::vector<std::array<double, 3>>& d) {
    if (d.size() < 3) return NAN;
    double s = 0, s2 = 0;
    long n = 0;
    for (size_t k = 1; k < d.size(); ++k) {
        const double step = std::sqrt((d[k][0] - d[k - 1][0]) * (d[k][0] - d[k - 1][0]) +
                                      (d[k][1] - d[k - 1][1]) * (d[k][1] - d[k - 1][1]) +
                                      (d[k][2] - d[k - 1][2]) * (d[k][2] - d[k - 1][2]));
        s += step;
        s2 += step * step;
        ++n;
    }
    const double mean = s / n;
    return std::sqrt(std::max(0.0, s2 / n - mean * mean + mean * mean));
}

// Arguments: the source width (the server halves it) and the smoother's
// acceleration noise in tenths of m/s^2.
void BM_Stereo3dAccuracy(benchmark::State& state) {
    const Run& run = trackedRun(static_cast<int>(state.range(0)));
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    const char* names[3] = {"h", "l", "r"};
    for (auto _ : state) {
        StereoTracker tracker(rig, StereoTracker::defaultSigmaMeasurement, 0.1 * state.range(1));
        std::vector<double> err[3], pct[3], smoothErr[3];
        std::vector<std::array<double, 3>> rawDev[3], smoothDev[3];
        long eligible[3] = {0, 0, 0}, valid[3] = {0, 0, 0};
        Frame3d f;
        for (int n = 0; n < kFrames; ++n) {
            tracker.process(run.records[0][n], run.records[1][n], n / 30.0, f);
            const vlDemo3dTruth t = vlDemo3dScene::truth(n);
            for (int p = 0; p < 3; ++p) {
                if (!run.visibleInBoth[p][n]) {
                    rawDev[p].clear();
                    smoothDev[p].clear();
                    continue;
                }
                ++eligible[p];
                if (!f.measured[p].valid) continue;
                ++valid[p];
                std::array<double, 3> d, s;
                for (int i = 0; i < 3; ++i) {
                    d[i] = f.measured[p].x[i] - t.left[p][i];
                    s[i] = f.position[p][i] - t.left[p][i];
                }
                const double e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                const double dist =
                    std::sqrt(t.left[p][0] * t.left[p][0] + t.left[p][1] * t.left[p][1] +
                              t.left[p][2] * t.left[p][2]);
                err[p].push_back(e);
                pct[p].push_back(100.0 * e / dist);
                smoothErr[p].push_back(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]));
                rawDev[p].push_back(d);
                smoothDev[p].push_back(s);
            }
        }
        for (int p = 0; p < 3; ++p) {
            const std::string k = names[p];
            state.counters[k + "_err_pct"] = median(pct[p]);
            state.counters[k + "_err_mm"] = 1000 * median(err[p]);
            state.counters[k + "_smooth_err_mm"] = 1000 * median(smoothErr[p]);
            state.counters[k + "_valid"] = eligible[p] ? double(valid[p]) / eligible[p] : 0;
            state.counters[k + "_jit_mm"] = 1000 * displacementSd(rawDev[p]);
            state.counters[k + "_smooth_jit_mm"] = 1000 * displacementSd(smoothDev[p]);
        }
    }
}
BENCHMARK(BM_Stereo3dAccuracy)
    ->ArgNames({"source_width", "acc_x10"})
    ->Args({640, 10})
    ->Args({640, 3})
    ->Args({1280, 10})
    ->Args({1280, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_CentreBias(benchmark::State& state) {
    const int sourceWidth = static_cast<int>(state.range(0));
    const Run& run = trackedRun(sourceWidth);
    const char* names[3] = {"h", "l", "r"};
    for (auto _ : state) {
        for (int camera = 0; camera < 2; ++camera) {
            vlDemo3dScene scene(camera, sourceWidth, sourceWidth * 3 / 4, 2);
            const double w = scene.getWidth(), h = scene.getHeight();
            double n[3] = {}, su[3] = {}, sv[3] = {}, suu[3] = {}, svv[3] = {};
            for (int f = 0; f < kFrames; ++f) {
                const vlDemoTruth t = scene.pictureTruth(f);
                const tlPerson& rec = run.records[camera][f];
                const tlImagePoint* got[3] = {&rec.head, &rec.leftHand, &rec.rightHand};
                for (int p = 0; p < 3; ++p) {
                    if (!run.wholly[camera][p][f] || !got[p]->valid) continue;
                    const double du = (got[p]->u - t.part[p].u) * w;
                    const double dv = (got[p]->v - t.part[p].v) * w;
                    ++n[p];
                    su[p] += du;
                    sv[p] += dv;
                    suu[p] += du * du;
                    svv[p] += dv * dv;
                }
            }
            for (int p = 0; p < 3; ++p) {
                const std::string k = std::string(camera ? "R_" : "L_") + names[p];
                const double mu = su[p] / n[p], mv = sv[p] / n[p];
                state.counters[k + "_du"] = mu;
                state.counters[k + "_dv"] = mv;
                state.counters[k + "_sdu"] = std::sqrt(std::max(0.0, suu[p] / n[p] - mu * mu));
                state.counters[k + "_sdv"] = std::sqrt(std::max(0.0, svv[p] / n[p] - mv * mv));
            }
            state.SetLabel(std::to_string(int(w)) + "x" + std::to_string(int(h)) + " tracked");
        }
    }
}
BENCHMARK(BM_CentreBias)
    ->ArgNames({"source_width"})
    ->Arg(640)
    ->Arg(1280)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// tl3d's own work per frame pair: pairing, triangulation and smoothing of
// three parts, the JSON line.
void BM_Tl3dPerPair(benchmark::State& state) {
    const Run& run = trackedRun(640);
    const StereoRig rig = StereoRig::fromDemo(vlDemo3dScene::rig());
    StereoTracker tracker(rig);
    FramePairer pairer(FramePairer::ByNumber);
    Frame3d f;
    char line[ResultWriter::lineCapacity];
    tlPerson l, r;
    long k = 0;
    double t = 0;
    for (auto _ : state) {
        const int n = static_cast<int>(k++ % kFrames);
        tlPerson a = run.records[0][n], b = run.records[1][n];
        a.frameNumber = b.frameNumber = static_cast<int32_t>(k);
        pairer.push(0, a);
        pairer.push(1, b);
        pairer.pop(l, r);
        t += 1.0 / 30;
        tracker.process(l, r, t, f);
        benchmark::DoNotOptimize(ResultWriter::format(line, sizeof line, f));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Tl3dPerPair)->Unit(benchmark::kMicrosecond);

}  // namespace
