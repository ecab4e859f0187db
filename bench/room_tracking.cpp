// Tracking in an ordinary room (demo:room at 320 x 240, one motion cycle):
// the share of frames where all three parts are in view and apart with every
// part valid and within 10 px of the truth (goal >= 0.95), the median centre
// error (goal <= 1.5 px) and the frames with a part on another part's place
// (identity swaps, goal 0), for the default model, a model trained from a
// box on the face of frame 0, and that model with -adapt and with -room
// (-adapt and the room's rules); the plain demo beside them. Then the cost
// of a tracking step with and without the adapter on the same frames, and
// with the adapter and the still room (-still, as -auto runs it).
//
//   bench_room --benchmark_filter=Goals    the report
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/StillBackground.h"
#include "tessrak/tracker/TrackingStep.h"
#include "testsupport/DemoAccuracy.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

enum Model { Default = 0, Trained = 1, TrainedAdapt = 2, TrainedRoom = 3 };

void BM_Goals(benchmark::State& state) {
    const Model model = static_cast<Model>(state.range(0));
    const vlDemoScene::Kind kind = static_cast<vlDemoScene::Kind>(state.range(1));
    vlDemoScene scene(640, 480, 2, kind);
    tl::useDemoFleshModel();
    if (model != Default) tl::useTrainedModel(scene);
    FleshAdapter adapter;
    adapter.start();
    // -room is -adapt with the room's choice of hands.
    BlobMan::roomMode = model == TrainedRoom;
    const bool adapts = model == TrainedAdapt || model == TrainedRoom;
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    tl::DemoAccuracyRun run(scene);
    tl::DemoAccuracy a;
    for (auto _ : state) a = run.run(bm, 0, vlDemoScene::cycleFrames, adapts ? &adapter : nullptr);
    tl::useDemoFleshModel();
    BlobMan::roomMode = 0;
    state.counters["within10_share"] = a.within10Share();
    state.counters["median_err_px"] = a.medianError();
    state.counters["swap_frames"] = double(a.swapFrames);
    state.counters["valid_share"] = a.validShare();
    state.counters["eligible"] = double(a.eligible);
    state.counters["adapt_refused"] = double(adapter.refused);
    static const char* models[] = {"default", "trained", "trained+adapt", "trained+room"};
    state.SetLabel(std::string(kind == vlDemoScene::Room ? "room " : "plain ") + models[model]);
}
BENCHMARK(BM_Goals)
    ->ArgsProduct({{Default, Trained, TrainedAdapt, TrainedRoom},
                   {vlDemoScene::Room, vlDemoScene::Plain}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The tracking step on 32 frames of the plain demo played back and forth,
// with and without the adapter after it: the adapter's share of the step;
// with the still room before it (arg 2): the room's share.
void BM_TrackingStep(benchmark::State& state) {
    const bool adapt = state.range(0) != 0;
    const bool still = state.range(0) == 2;
    tl::useDemoFleshModel();
    vlDemoScene scene(640, 480, 2);
    const int w = scene.getWidth(), h = scene.getHeight();
    const int frames = 32;
    std::vector<std::vector<unsigned char>> store;
    std::vector<vliYUVImageRef> images;
    for (int n = 0; n < frames; ++n) {
        store.emplace_back(std::size_t(w) * h * 2);
        scene.render(n, store.back().data());
    }
    for (auto& s : store) images.emplace_back(w, h, s.data());
    BlobMan bm;
    bm.init(w, h);
    FleshAdapter adapter;
    adapter.start();
    long k = 0;
    auto at = [&](long i) -> vliYUVImageRef& {
        const long period = 2 * (frames - 1);
        long n = i % period;
        if (n >= frames) n = period - n;
        return images[n];
    };
    StillBackground room;
    TrackingStep step(bm, adapt ? &adapter : nullptr, still ? &room : nullptr);
    step.run(at(k++));
    for (auto _ : state) benchmark::DoNotOptimize(step.run(at(k++)).status);
    tl::useDemoFleshModel();
    state.counters["adapt_accepted"] = double(adapter.accepted);
    state.SetLabel(still ? "with -adapt -still" : adapt ? "with -adapt" : "tracking alone");
}
BENCHMARK(BM_TrackingStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
