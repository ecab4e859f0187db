// The face detector's cost per call in milliseconds, on one thread as
// FaceWorker runs it, on the easy clip's face at a head height of 40 px of
// the 320 x 240 picture.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <opencv2/core/utility.hpp>
#include <string>

#include "tessrak/face/FaceDetector.h"
#include "tessrak/face/tests/SceneFrame.h"

namespace {

struct Scene {
    facetest::SceneFrame full;
    // The same picture halved: 160 x 120.
    std::vector<unsigned char> half = std::vector<unsigned char>(160 * 120);
    FaceDetector detector;

    Scene() {
        std::string why;
        if (facetest::renderScene(40, full, why) ||
            detector.load(FaceDetector::defaultFolder(), why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
        // As the worker runs it: one thread.
        cv::setNumThreads(1);
        for (int v = 0; v < 120; v++)
            for (int u = 0; u < 160; u++) {
                int s = 0;
                for (int k = 0; k < 4; k++)
                    s += full.image.getY((2 * v + k / 2) * 320 + 2 * u + k % 2);
                half[v * 160 + u] = (unsigned char)((s + 2) / 4);
            }
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Arguments: picture width (320 or 160), profile passes (0 or 1), around
// the head only (0 or 1), the smallest face sought.
void BM_Detect(benchmark::State& state) {
    Scene& s = scene();
    const int width = int(state.range(0));
    FaceSearch search;
    search.profile = int(state.range(1));
    // 12 px faces need the picture enlarged twice; 24 px ones not at all.
    search.minFace = int(state.range(3));
    if (state.range(2)) {
        const double fw = 36;
        search.x = int(s.full.u - 1.5 * fw);
        search.y = int(s.full.v - 1.5 * fw);
        search.w = search.h = int(3 * fw);
        search.minFace = int(0.6 * fw);
        search.maxFace = int(1.8 * fw);
    }
    FaceBox boxes[8];
    int found = 0;
    for (auto _ : state) {
        found = width == 320 ? s.detector.detect(s.full.image, search, boxes, 8)
                             : s.detector.detect(s.half.data(), 160, 120, 160, search, boxes, 8);
        benchmark::DoNotOptimize(found);
    }
    state.counters["faces"] = found;
}
BENCHMARK(BM_Detect)
    ->ArgNames({"width", "profile", "aroundHead", "minFace"})
    ->Args({320, 0, 0, 12})
    ->Args({320, 1, 0, 12})
    ->Args({320, 0, 0, 24})
    ->Args({320, 1, 0, 24})
    ->Args({160, 0, 0, 12})
    ->Args({160, 1, 0, 12})
    ->Args({160, 0, 0, 24})
    ->Args({160, 1, 0, 24})
    ->Args({320, 0, 1, 0})
    ->Args({320, 1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
