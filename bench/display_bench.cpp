// The display step of the frame loop at 320 x 240 on demo-scene frames:
// conversion to the display picture, drawing the parts, and showing it in
// the window (needs X; the showing case is skipped without a display).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "glDisplay/glDisplay.h"
#include "tessrak/tracker/BlobMan.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

constexpr int W = 320, H = 240;

struct Frames {
    Frames() : scene(640, 480, 2), store(60, std::vector<unsigned char>(W * H * 2)) {
        for (long f = 0; f < 60; ++f) scene.render(f, store[f].data());
    }
    vlDemoScene scene;
    std::vector<std::vector<unsigned char>> store;
};

Frames& frames() {
    static Frames f;
    return f;
}

void run(benchmark::State& state, bool show) {
    glDisplay gldpy;
    if (show) {
        if (!std::getenv("DISPLAY")) {
            state.SkipWithError("no X display");
            return;
        }
        gldpy.init(H, W, "glDisplay", 0);
    }
    BlobMan blobMan;
    blobMan.init(W, H);
    vliRGBImage rgb(W, H);
    long f = 0;
    for (auto _ : state) {
        vliYUVImageRef yuv(W, H, frames().store[f++ % 60].data());
        blobMan.process(yuv);
        yuv._toabgr(rgb.data);
        blobMan.drawPoints(rgb, nullptr);
        if (show) gldpy = reinterpret_cast<const uint32_t*>(rgb.data);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TrackAndDraw_NoDisplay(benchmark::State& state) { run(state, false); }
void BM_TrackDrawAndShow_Window(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_TrackAndDraw_NoDisplay)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TrackDrawAndShow_Window)->Unit(benchmark::kMicrosecond)->UseRealTime();
