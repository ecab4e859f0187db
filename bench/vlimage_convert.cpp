// Whole-frame conversions at 320 x 240 and 640 x 480. Each reports the
// destination megabytes (10^6) per CPU second as MBps, memcpy's as
// memcpy_MBps and, as memcpy_ratio, its time per frame over
// the time of a plain memcpy of the same destination size measured in the
// same run (1.0 = as fast as copying the result).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstring>
#include <random>
#include <vector>

#include "vlImage/vlImage.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// Thread CPU time: the machine is shared, so wall time would measure the
// neighbours as well.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// CPU seconds for one memcpy of n bytes, the best of several timed batches.
double memcpySeconds(size_t n) {
    std::vector<unsigned char> src(n, 1), dst(n);
    double best = 1e9;
    for (int batch = 0; batch < 7; ++batch) {
        const int reps = 200;
        const double t0 = cpuSeconds();
        for (int r = 0; r < reps; ++r) {
            std::memcpy(dst.data(), src.data(), n);
            benchmark::DoNotOptimize(dst.data());
            benchmark::ClobberMemory();
        }
        const double s = (cpuSeconds() - t0) / reps;
        if (s < best) best = s;
    }
    return best;
}

struct Frame {
    int w, h;
    std::vector<unsigned char> yuv, rgb;
    vliYUVImageRef yuvRef;
    vliRGBImageRef rgbRef;
    Frame(int w_, int h_) : w(w_), h(h_), yuv(2 * w_ * h_), rgb(4 * w_ * h_) {
        // A frame of varied colours so no branch is always taken.
        std::mt19937 gen(42);
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : yuv) b = static_cast<unsigned char>(byte(gen));
        for (auto& b : rgb) b = static_cast<unsigned char>(byte(gen));
        yuvRef = vliYUVImageRef(w, h, yuv.data());
        rgbRef = vliRGBImageRef(w, h, rgb.data());
    }
};

template <class Fn>
void run(benchmark::State& state, size_t destBytes, Fn fn) {
    const double copy = memcpySeconds(destBytes);
    const double t0 = cpuSeconds();
    for (auto _ : state) {
        fn();
        benchmark::ClobberMemory();
    }
    const double per = (cpuSeconds() - t0) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * destBytes);
    state.counters["MBps"] = destBytes / per / 1e6;
    state.counters["memcpy_ratio"] = per / copy;
    state.counters["memcpy_MBps"] = destBytes / copy / 1e6;
}

void BM_toabgr(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    run(state, f.rgb.size(), [&] { f.yuvRef._toabgr(f.rgb.data()); });
}

void BM_yuvToRgb(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    run(state, f.rgb.size(), [&] { vlImage::yuvToRgb(f.yuvRef, f.rgbRef); });
}

void BM_yuvToRgb2(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    run(state, f.rgb.size(), [&] { vlImage::yuvToRgb2(f.yuvRef, f.rgbRef); });
}

void BM_rgbToYuv(benchmark::State& state) {
    Frame f(state.range(0), state.range(1));
    run(state, f.yuv.size(), [&] { vlImage::rgbToYuv(f.rgbRef, f.yuvRef); });
}

void BM_memcpy(benchmark::State& state) {
    const size_t n = 4 * state.range(0) * state.range(1);
    std::vector<unsigned char> src(n, 1), dst(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

#define FRAME_SIZES Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_toabgr)->FRAME_SIZES;
BENCHMARK(BM_yuvToRgb)->FRAME_SIZES;
BENCHMARK(BM_yuvToRgb2)->FRAME_SIZES;
BENCHMARK(BM_rgbToYuv)->FRAME_SIZES;
BENCHMARK(BM_memcpy)->FRAME_SIZES;

}  // namespace
