// Parts tracked on their own (BlobMan::partialMode) against the demo's
// ground truth: the stretches where one hand is out of view, the hand's
// return, the frames with all three parts in view, and frames of the room
// without the person. Figures are counters; the cost of a tracking step
// with one hand being searched for is timed beside the same frames without
// -partial.
//
//   bench_tracker_partial --benchmark_filter=Accuracy   the accuracy report
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tessrak/tracker/FleshAdapter.h"
#include "testsupport/DemoAccuracy.h"
#include "testsupport/TrackerOptionsScope.h"
#include "vlImage/vlDemoScene.h"

namespace {

// The manager's settings for one benchmark, put back afterwards.
struct PartialScope {
    PartialScope(int partial, int room) { options.partial(partial).room(room); }
    tl::TrackerOptionsScope options;
};

// Arguments: zoom (2: 320 x 240, 1: 640 x 480), scene (0 plain, 1 room),
// partial (0 off, 1 on), model (0 the default, 1 fitted to the face and
// adapting to the light with the room's choice of hands, as with tltrain and
// -adapt).
void BM_PartialAccuracy(benchmark::State& state) {
    PartialScope scope(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    vlDemoScene scene(640, 480, static_cast<int>(state.range(0)),
                      static_cast<vlDemoScene::Kind>(state.range(1)));
    tl::useDemoFleshModel();
    if (state.range(3)) tl::useTrainedModel(scene);
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    tl::DemoAccuracyRun run(scene);
    tl::PartialAccuracy a, empty;
    for (auto _ : state) {
        scene.setPersonShown(true);
        FleshAdapter adapter;
        adapter.start();
        FleshAdapter* adapt = state.range(3) ? &adapter : nullptr;
        a = run.run2(bm, 0, vlDemoScene::cycleFrames, adapt);
        scene.setPersonShown(false);
        bm.restart();
        empty = run.run2(bm, 0, vlDemoScene::cycleFrames, adapt);
    }
    state.counters["one_out_frames"] = double(a.oneOut);
    state.counters["visible_ok_share"] = a.visibleShare();
    state.counters["out_valid_share"] = a.outValidShare();
    state.counters["returns"] = double(a.returns);
    state.counters["worst_return"] = double(a.worstReturn);
    state.counters["unreturned"] = double(a.unreturned);
    state.counters["all_in_frames"] = double(a.allIn);
    state.counters["all_in_ok_share"] = a.allInShare();
    state.counters["all_in_err_px"] = a.allInMeanErr();
    state.counters["nobody_ok_share"] = empty.nobodyShare();
    state.SetLabel(std::to_string(scene.getWidth()) + "x" + std::to_string(scene.getHeight()) +
                   (state.range(1) ? " room" : " plain") +
                   (state.range(2) ? " partial" : " whole") +
                   (state.range(3) ? " fitted" : " default"));
}
BENCHMARK(BM_PartialAccuracy)
    ->ArgNames({"zoom", "room", "partial", "fitted"})
    ->ArgsProduct({{2, 1}, {0, 1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One tracking step on the plain demo while the left hand is out of view
// (frames 340 ... 371, played back and forth): with -partial head and right
// hand are tracked and the hand is searched for; without it every frame is
// an initialisation that finds no person.
void BM_PartialStep(benchmark::State& state) {
    tl::useDemoFleshModel();
    PartialScope scope(static_cast<int>(state.range(1)), 0);
    vlDemoScene scene(640, 480, static_cast<int>(state.range(0)));
    const int frames = 32;
    const std::size_t bytes = std::size_t(scene.getWidth()) * scene.getHeight() * 2;
    std::vector<std::vector<unsigned char>> store;
    std::vector<vliYUVImageRef> images;
    for (int n = 0; n < frames; ++n) {
        store.emplace_back(bytes);
        scene.render(340 + n, store.back().data());
        images.emplace_back(scene.getWidth(), scene.getHeight(), store.back().data());
    }
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    long k = 0, valid = 0;
    auto next = [&]() -> vliYUVImageRef& {
        const long period = 2 * (frames - 1);
        long n = k++ % period;
        return images[n < frames ? n : period - n];
    };
    for (int n = 0; n < 3; ++n) bm.process(next());
    for (auto _ : state) {
        benchmark::DoNotOptimize(bm.process(next()));
        valid += bm.partValid[0] + bm.partValid[2];
    }
    state.counters["visible_valid_share"] = double(valid) / (2.0 * state.iterations());
    state.SetLabel(std::to_string(scene.getWidth()) + "x" + std::to_string(scene.getHeight()) +
                   (state.range(1) ? " partial" : " whole"));
}
BENCHMARK(BM_PartialStep)
    ->ArgNames({"zoom", "partial"})
    ->ArgsProduct({{2, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
