// BlobMan::process on demo-scene frames at 320 x 240 and 640 x 480, in
// tracking and in initialise-only mode, on the plain scene (argument 0) and on
// the room scene (argument 1), and the tracker's accuracy against the scene's
// ground truth (reported as counters).
//
//   bench_tracker --benchmark_filter=Accuracy   the accuracy report
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/DemoAccuracy.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vliYUVImageRef.h"

#ifdef TL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// A short clip played forwards and backwards, so that tracking never sees a
// jump when the clip repeats.
class Clip {
  public:
    static constexpr int frames = 32;

    Clip(int zoom, int kind) : scene_(640, 480, zoom, static_cast<vlDemoScene::Kind>(kind)) {
        const std::size_t bytes = std::size_t(scene_.getWidth()) * scene_.getHeight() * 2;
        for (int n = 0; n < frames; ++n) {
            store_.emplace_back(bytes);
            scene_.render(n, store_.back().data());
            images_.emplace_back(scene_.getWidth(), scene_.getHeight(), store_.back().data());
        }
    }
    int width() const { return scene_.getWidth(); }
    int height() const { return scene_.getHeight(); }
    bool room() const { return scene_.getKind() == vlDemoScene::Room; }
    vliYUVImageRef& at(long k) {
        const long period = 2 * (frames - 1);
        long n = k % period;
        if (n >= frames) n = period - n;
        return images_[n];
    }

  private:
    vlDemoScene scene_;
    std::vector<std::vector<unsigned char>> store_;
    std::vector<vliYUVImageRef> images_;
};

std::string clipLabel(const Clip& clip) {
    return std::to_string(clip.width()) + "x" + std::to_string(clip.height()) +
           (clip.room() ? " room" : "");
}

// Zoom 2 and 1 (320 x 240 and 640 x 480), plain scene and room scene.
void clipArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"zoom", "room"});
    for (int room : {0, 1})
        for (int zoom : {2, 1}) b->Args({zoom, room});
}

void BM_ProcessTracking(benchmark::State& state) {
    tl::useDemoFleshModel();
    Clip clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    BlobMan bm;
    bm.init(clip.width(), clip.height());
    long k = 0;
    bm.process(clip.at(k++));
    long reinits = 0;
    for (auto _ : state) {
        if (bm.mode != 1) ++reinits;
        benchmark::DoNotOptimize(bm.process(clip.at(k++)));
    }
    state.counters["reinit_share"] = double(reinits) / state.iterations();
    state.SetLabel(clipLabel(clip));
}
BENCHMARK(BM_ProcessTracking)->Apply(clipArgs)->Unit(benchmark::kMicrosecond);

void BM_ProcessInit(benchmark::State& state) {
    tl::useDemoFleshModel();
    Clip clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    BlobMan bm;
    bm.init(clip.width(), clip.height());
    bm.mode = 2;
    long k = 0;
    long failed = 0;
    for (auto _ : state) failed += bm.process(clip.at(k++));
    state.counters["failed_share"] = double(failed) / state.iterations();
    state.SetLabel(clipLabel(clip));
}
BENCHMARK(BM_ProcessInit)->Apply(clipArgs)->Unit(benchmark::kMicrosecond);

#ifdef TL_HAVE_OPENCV
// The classic skin pipeline on the same frames: colour conversion, a skin
// box in YCrCb, connected components, then centroid and second moments of
// the three largest components.
void BM_OpenCvSkinPeer(benchmark::State& state) {
    Clip clip(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int w = clip.width(), h = clip.height();
    cv::Mat bgr, ycrcb, mask, labels, stats, centroids;
    std::vector<double> moments;
    long k = 0;
    for (auto _ : state) {
        cv::Mat uyvy(h, w, CV_8UC2, clip.at(k++).data);
        cv::cvtColor(uyvy, bgr, cv::COLOR_YUV2BGR_UYVY);
        cv::cvtColor(bgr, ycrcb, cv::COLOR_BGR2YCrCb);
        cv::inRange(ycrcb, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), mask);
        const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
        // The three largest components besides the background (label 0).
        int top[3] = {0, 0, 0};
        for (int l = 1; l < n; ++l) {
            const int area = stats.at<int>(l, cv::CC_STAT_AREA);
            for (int t = 0; t < 3; ++t) {
                if (top[t] == 0 || area > stats.at<int>(top[t], cv::CC_STAT_AREA)) {
                    for (int s = 2; s > t; --s) top[s] = top[s - 1];
                    top[t] = l;
                    break;
                }
            }
        }
        // Second moments about the centroids, in one pass over the labels.
        moments.assign(9, 0.0);
        for (int v = 0; v < h; ++v) {
            const int* row = labels.ptr<int>(v);
            for (int u = 0; u < w; ++u) {
                for (int t = 0; t < 3; ++t) {
                    if (top[t] == 0 || row[u] != top[t]) continue;
                    const double du = u - centroids.at<double>(top[t], 0);
                    const double dv = v - centroids.at<double>(top[t], 1);
                    moments[3 * t] += du * du;
                    moments[3 * t + 1] += dv * dv;
                    moments[3 * t + 2] += du * dv;
                }
            }
        }
        benchmark::DoNotOptimize(moments.data());
    }
    state.SetLabel(clipLabel(clip));
}
BENCHMARK(BM_OpenCvSkinPeer)->Apply(clipArgs)->Unit(benchmark::kMicrosecond);
#endif

// One full motion cycle of the demo: errors in pixels of the frame size.
void BM_Accuracy(benchmark::State& state) {
    tl::useDemoFleshModel();
    vlDemoScene scene(640, 480, static_cast<int>(state.range(0)));
    BlobMan bm;
    bm.init(scene.getWidth(), scene.getHeight());
    tl::DemoAccuracyRun run(scene);
    tl::DemoAccuracy a;
    for (auto _ : state) a = run.run(bm, 0, vlDemoScene::cycleFrames);
    state.counters["err_head_px"] = a.meanError(0);
    state.counters["err_left_px"] = a.meanError(1);
    state.counters["err_right_px"] = a.meanError(2);
    state.counters["err_max_px"] = std::max({a.errMax[0], a.errMax[1], a.errMax[2]});
    state.counters["valid_share"] = a.validShare();
    state.counters["eligible"] = double(a.eligible);
    state.counters["worst_recovery"] = double(a.worstRecovery);
    state.counters["unrecovered"] = double(a.unrecovered);
    state.SetLabel(std::to_string(scene.getWidth()) + "x" + std::to_string(scene.getHeight()));
}
BENCHMARK(BM_Accuracy)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
