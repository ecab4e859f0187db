// What a frame costs the capture at the tracker's 320 x 240: the demo scene
// rendered and handed out, a 640 x 480 video file decoded and converted, and
// a camera's packed 640 x 480 frame repacked. The goal: well under a tenth
// of a 30 frames-per-second budget (3.3 ms of 33.3 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "testsupport/CaptureClips.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vlImage.h"
#include "vlImage/vlPackedFrame.h"

namespace {

// The time column is microseconds a frame; fps is the frames the source
// delivers per second of processor time.
void report(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DemoRender320x240(benchmark::State& state) {
    vlDemoScene scene(640, 480, 2);
    std::vector<unsigned char> frame(scene.getWidth() * scene.getHeight() * 2);
    long n = 0;
    for (auto _ : state) {
        scene.render(n++, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    report(state);
}
BENCHMARK(BM_DemoRender320x240)->Unit(benchmark::kMicrosecond);

void BM_DemoGrabFree320x240(benchmark::State& state) {
    vlImage::setSource("demo");
    vlImage::init(1, 2, 1, 0, 20);
    vliYUVImageRef yuv;
    for (auto _ : state) {
        vlImage::grab(yuv);
        benchmark::DoNotOptimize(yuv.data);
        vlImage::free();
    }
    vlImage::close();
    report(state);
}
BENCHMARK(BM_DemoGrabFree320x240)->Unit(benchmark::kMicrosecond);

// A 640 x 480 file played through grab/free at zoom 2; when it ends it is
// opened again outside the timing.
void fileGrabFree(benchmark::State& state, const std::string& clip) {
    if (clip.empty()) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    vlImage::setSource(clip.c_str());
    vlImage::init(1, 2, 1, 0, 20);
    vliYUVImageRef yuv;
    for (auto _ : state) {
        if (vlImage::atEnd()) {
            state.PauseTiming();
            vlImage::close();
            vlImage::init(1, 2, 1, 0, 20);
            state.ResumeTiming();
        }
        vlImage::grab(yuv);
        benchmark::DoNotOptimize(yuv.data);
        vlImage::free();
    }
    vlImage::close();
    report(state);
}

std::string clip640(const char* codec, const char* container) {
    return capture_test::makeClip(std::string("bench-") + codec + "." + container,
                                  {"-f", "lavfi", "-i", "testsrc2=s=640x480:r=30", "-frames:v",
                                   "150", "-pix_fmt", "yuv420p", "-c:v", codec, "-q:v", "3"});
}

// Decoding is nearly free for raw pictures: what remains is the conversion.
void BM_FileRawYuv420pTo320x240Uyvy(benchmark::State& state) {
    fileGrabFree(state, clip640("rawvideo", "nut"));
}
BENCHMARK(BM_FileRawYuv420pTo320x240Uyvy)->Unit(benchmark::kMicrosecond);

void BM_FileMpeg4To320x240Uyvy(benchmark::State& state) {
    fileGrabFree(state, clip640("mpeg4", "mkv"));
}
BENCHMARK(BM_FileMpeg4To320x240Uyvy)->Unit(benchmark::kMicrosecond);

// The camera path: a YUYV 640 x 480 frame repacked to 320 x 240 UYVY.
void BM_CameraYuyv640x480To320x240(benchmark::State& state) {
    std::vector<unsigned char> src(640 * 480 * 2, 128), dst(320 * 240 * 2);
    for (auto _ : state) {
        vlPackedFrame::toUyvy(src.data(), 1280, vlPackedFrame::YUYV, 2, dst.data(), 320, 240);
        benchmark::DoNotOptimize(dst.data());
    }
    report(state);
}
BENCHMARK(BM_CameraYuyv640x480To320x240)->Unit(benchmark::kMicrosecond);

}  // namespace
