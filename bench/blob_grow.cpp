// Region growing over a QVGA frame holding one large flesh region: plain
// flesh segmentation (n = 0) and growing with ownership against three
// blobs (n = 3), as initialisation and tracking do every frame.
//
// Times are thread CPU time. Reported per call: us_per_call, sampled_px_per_us (pixels loaded and
// tested), cells (cells classified) and allocs_per_call (must be 0).
#include <benchmark/benchmark.h>
#include <time.h>

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"
#include "qmStatistics/qmGaussianInv.h"
#include "tessrak/tracker/Blob.h"
#include "testsupport/AllocCount.h"
#include "testsupport/FrameMaker.h"

namespace {

// Thread CPU time: the machine is shared, and wall time would count the
// time other programs hold the core.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

const int W = 320, H = 240;

// Samples of the cells the last call classified (sub = 2).
long sampledPixels() {
    long n = 0;
    llSingleP<State<Cell>>& hits = Blob::cellImage.hitList;
    for (llPix p = hits.first(); p; p = hits.next(p)) {
        const Cell& c = hits.item(p)->data;
        const int h = c.pixelCount / c.width;
        n += static_cast<long>((c.width + 1) / 2) * ((h + 1) / 2);
    }
    return n;
}

void BM_ExpandWoohoo3(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Blob::initClass(W, H, 12, 12);
    tl::FrameMaker frame(W, H);
    // A face close to the camera: about 40% of the frame.
    frame.fillEllipse(160, 120, 120, 100, tl::FrameMaker::flesh());
    qmGaussianInv flesh;
    tl::setColourModel(flesh);

    // Head above, hands left and right, spreads of 20 pixels (far enough
    // apart that no two claim the same place).
    const real means[3][2] = {{160, 70}, {90, 150}, {230, 150}};
    qmMatrix inv(2, 2);
    inv.setDiagonal(1.0f / 400);
    qmGaussianInv blobs[3];
    qmGaussianInvRef space[3];
    for (int k = 0; k < 3; ++k) {
        blobs[k].set(qmVector(2, means[k]), inv);
        space[k].set(blobs[k]);
    }
    real dist2[3];
    int crash[3] = {0, 0, 0};
    llSingleP<Pixel> list;
    Coords seed(160, 120);

    auto grow = [&] {
        return Blob::expandWoohoo3(seed, flesh, frame.image(), n, n ? space : nullptr,
                                   n ? dist2 : nullptr, n ? crash : nullptr, list);
    };
    auto reset = [&] {
        list.clear();
        Blob::stateImage.clear();
        Blob::cellImage.clear();
    };
    grow();  // warm-up, as a running tracker would have done
    const long samples = sampledPixels();
    const long cells = Blob::cellImage.hitList.nodeCount;
    const long taken = list.nodeCount;
    reset();

    std::size_t allocs = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        tl::AllocCount::Scope scope;
        benchmark::DoNotOptimize(grow());
        allocs += scope.count();
        const double t1 = cpuSeconds();
        const double dt = t1 - t0;
        seconds += dt;
        state.SetIterationTime(dt);
        reset();
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["sampled_px"] = static_cast<double>(samples);
    state.counters["taken_px"] = static_cast<double>(taken);
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    const double us = seconds * 1e6;
    state.counters["us_per_call"] = us / static_cast<double>(state.iterations());
    state.counters["sampled_px_per_us"] =
        static_cast<double>(samples) * static_cast<double>(state.iterations()) / us;
    if (allocs != 0) state.SkipWithError("region growing allocated");
}

BENCHMARK(BM_ExpandWoohoo3)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
