// Face detectors side by side on frames of the evaluation set's clips:
// OpenCV's Haar cascades (frontal, and frontal with profile, through the
// server's FaceDetector) against dlib's HOG face detector when it is built in.
//
//   bench_face_detectors [--dev DIR] [--every N] [--counts] [benchmark flags]
//
// DIR holds the dev clips (NNN/clip.mp4, truth.jsonl, meta.json); default
// build/eval/clips/dev. With --counts the program prints, per detector, the
// faces found (a box holding the person's head centre) by head height band
// and the false faces per frame (boxes not on the person's head), on every
// N-th frame (default 15) at the tracked size, 320 x 240. Without it the
// benchmarks time one call at 320 x 240 and 160 x 120, each as is and
// enlarged 2 x for the small heads, on frame 0 of the clips with a face.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tessrak/face/FaceDetector.h"
#include "vlImage/vlImage.h"
#include "vlImage/vliYUVImageRef.h"

#ifdef TL_HAVE_DLIB
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#endif

namespace {

std::string devDir = std::string(TL_BINARY_DIR) + "/eval/clips/dev";

// A luma picture.
struct Luma {
    int width = 0, height = 0;
    std::vector<unsigned char> y;
    // Half the size, each pixel the mean of a 2 x 2 block.
    Luma half() const {
        Luma h;
        h.width = width / 2, h.height = height / 2;
        h.y.resize(h.width * h.height);
        for (int v = 0; v < h.height; ++v)
            for (int u = 0; u < h.width; ++u) {
                const unsigned char* p = &y[2 * v * width + 2 * u];
                h.y[v * h.width + u] = (p[0] + p[1] + p[width] + p[width + 1] + 2) / 4;
            }
        return h;
    }
};

struct Box {
    double x, y, w, h;
};

// One sampled frame and its truth.
struct Frame {
    Luma luma;
    bool head = false;  // the person's head visible
    double u = 0, v = 0, height = 0;
    bool otherFaces = false;  // a portrait on the wall or a second person
};

// The number after "key": in a JSON line, from `from` on.
double number(const std::string& line, const char* key, std::size_t from = 0) {
    const std::size_t at = line.find(key, from);
    return at == std::string::npos ? 0 : std::atof(line.c_str() + at + std::strlen(key));
}

// Every `every`-th frame of clip folder `dir` at the tracked size.
std::vector<Frame> readClip(const std::string& dir, int every, int limit) {
    std::vector<Frame> frames;
    std::ifstream truth(dir + "/truth.jsonl"), metaFile(dir + "/meta.json");
    if (!truth || !metaFile) return frames;
    const std::string meta((std::istreambuf_iterator<char>(metaFile)),
                           std::istreambuf_iterator<char>());
    const bool others = meta.find("\"wall_face\": true") != std::string::npos ||
                        meta.find("\"second_person\": true") != std::string::npos;
    const std::string video = dir + "/clip.mp4";
    vlImage::setSource(video.c_str());
    vlImage::init(1, 2, 1, 0, 20);
    std::string line;
    for (int n = 0; std::getline(truth, line) && int(frames.size()) < limit; ++n) {
        vliYUVImageRef image;
        vlImage::grab(image);
        if (n % every == 0) {
            Frame f;
            f.luma.width = image.width;
            f.luma.height = image.pixelCount / image.width;
            f.luma.y.resize(image.pixelCount);
            for (int i = 0; i < image.pixelCount; ++i) f.luma.y[i] = image.getY(i);
            // The head is the first part; "visible" comes last in it.
            const std::size_t parts = line.find("\"parts\"");
            const std::size_t end = line.find('}', parts);
            f.head = line.find("\"nobody\": false") != std::string::npos &&
                     line.substr(parts, end - parts).find("\"visible\": true") != std::string::npos;
            f.u = number(line, "\"u\": ", parts);
            f.v = number(line, "\"v\": ", parts);
            f.height = number(line, "\"head_height\": ");
            f.otherFaces = others;
            frames.push_back(std::move(f));
        }
        vlImage::free();
        if (vlImage::atEnd()) break;
    }
    vlImage::close();
    return frames;
}

std::vector<std::string> clipDirs() {
    std::vector<std::string> dirs;
    for (int k = 0; k < 1000; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d", k);
        if (!std::ifstream(devDir + name + "/truth.jsonl")) break;
        dirs.push_back(devDir + name);
    }
    return dirs;
}

// A detector under comparison: a name and a call that returns boxes in the
// given picture's pixels.
class Detector {
  public:
    virtual ~Detector() = default;
    virtual const char* name() const = 0;
    virtual void detect(const Luma& luma, std::vector<Box>& out) = 0;
};

class CascadeDetector : public Detector {
  public:
    CascadeDetector(const char* name, bool profile, double enlarge) : name_(name) {
        search_.profile = profile;
        search_.maxEnlarge = enlarge;
        // The enlargement reaches the cascade's 24 px window from this size.
        search_.minFace = enlarge > 1 ? 12 : 24;
        std::string why;
        if (detector_.load(FaceDetector::defaultFolder(), why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
    }
    const char* name() const override { return name_; }
    void detect(const Luma& luma, std::vector<Box>& out) override {
        const int n = detector_.detect(luma.y.data(), luma.width, luma.height, luma.width, search_,
                                       boxes_, kCapacity);
        out.clear();
        for (int k = 0; k < n; ++k)
            out.push_back({double(boxes_[k].x), double(boxes_[k].y), double(boxes_[k].w),
                           double(boxes_[k].h)});
    }

  private:
    static const int kCapacity = 32;
    const char* name_;
    FaceDetector detector_;
    FaceSearch search_;
    FaceBox boxes_[kCapacity];
};

#ifdef TL_HAVE_DLIB
class HogDetector : public Detector {
  public:
    HogDetector(const char* name, bool enlarge)
        : name_(name), enlarge_(enlarge), hog_(dlib::get_frontal_face_detector()) {}
    const char* name() const override { return name_; }
    void detect(const Luma& luma, std::vector<Box>& out) override {
        img_.set_size(luma.height, luma.width);
        for (int v = 0; v < luma.height; ++v)
            for (int u = 0; u < luma.width; ++u) img_[v][u] = luma.y[v * luma.width + u];
        double scale = 1;
        if (enlarge_) {
            dlib::pyramid_up(img_);
            scale = 2;
        }
        out.clear();
        for (const dlib::rectangle& r : hog_(img_))
            out.push_back(
                {r.left() / scale, r.top() / scale, r.width() / scale, r.height() / scale});
    }

  private:
    const char* name_;
    bool enlarge_;
    dlib::frontal_face_detector hog_;
    dlib::array2d<unsigned char> img_;
};
#endif

std::vector<std::unique_ptr<Detector>> detectors() {
    std::vector<std::unique_ptr<Detector>> d;
    d.push_back(std::make_unique<CascadeDetector>("cv frontal", false, 1));
    d.push_back(std::make_unique<CascadeDetector>("cv frontal 2x", false, 2));
    d.push_back(std::make_unique<CascadeDetector>("cv frontal+profile 2x", true, 2));
#ifdef TL_HAVE_DLIB
    d.push_back(std::make_unique<HogDetector>("dlib hog", false));
    d.push_back(std::make_unique<HogDetector>("dlib hog 2x", true));
#endif
    return d;
}

bool holds(const Box& b, double u, double v) {
    return u >= b.x && u <= b.x + b.w && v >= b.y && v <= b.y + b.h;
}

int counts(int every) {
    const double bands[] = {15, 30, 60, 120.01};
    std::vector<Frame> frames;
    for (const std::string& dir : clipDirs()) {
        std::vector<Frame> clip = readClip(dir, every, 1 << 20);
        for (Frame& f : clip) frames.push_back(std::move(f));
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no clips under %s (--dev DIR)\n", devDir.c_str());
        return 1;
    }
    int heads[3] = {0, 0, 0}, plain = 0;
    for (const Frame& f : frames) {
        plain += !f.otherFaces;
        for (int b = 0; b < 3; ++b)
            heads[b] += f.head && f.height >= bands[b] && f.height < bands[b + 1];
    }
    std::printf("%zu frames (every %d-th of %zu clips), %d without other faces\n", frames.size(),
                every, clipDirs().size(), plain);
    std::printf(
        "| detector | found, head 15-30 px (%d) | 30-60 px (%d) | 60-120 px (%d) | "
        "false faces per frame | same, clips without a second face |\n",
        heads[0], heads[1], heads[2]);
    std::printf("|---|---|---|---|---|---|\n");
    std::vector<Box> boxes;
    for (auto& d : detectors()) {
        int found[3] = {0, 0, 0};
        long falses = 0, plainFalses = 0;
        for (const Frame& f : frames) {
            d->detect(f.luma, boxes);
            bool hit = false;
            for (const Box& b : boxes) {
                const bool onHead = f.head && holds(b, f.u, f.v);
                hit |= onHead;
                falses += !onHead;
                plainFalses += !onHead && !f.otherFaces;
            }
            for (int b = 0; b < 3; ++b)
                found[b] += hit && f.height >= bands[b] && f.height < bands[b + 1];
        }
        std::printf("| %s |", d->name());
        for (int b = 0; b < 3; ++b)
            std::printf(" %d (%.0f %%) |", found[b], heads[b] ? 100.0 * found[b] / heads[b] : 0.0);
        std::printf(" %.3f | %.3f |\n", double(falses) / frames.size(),
                    plain ? double(plainFalses) / plain : 0.0);
        std::fflush(stdout);
    }
    return 0;
}

// Frame 0 of the clips with a face, at 320 x 240 and halved.
const std::vector<Luma>& timingFrames(bool half) {
    static std::vector<Luma> full, halved;
    if (full.empty())
        for (const std::string& dir : clipDirs()) {
            std::vector<Frame> f = readClip(dir, 1, 1);
            if (!f.empty() && f[0].head) {
                full.push_back(f[0].luma);
                halved.push_back(f[0].luma.half());
            }
            if (full.size() == 20) break;
        }
    return half ? halved : full;
}

void timeDetector(benchmark::State& state, int which) {
    const std::vector<Luma>& frames = timingFrames(state.range(0) == 160);
    if (frames.empty()) {
        state.SkipWithError("no clips with a face under the dev folder (--dev DIR)");
        return;
    }
    std::vector<std::unique_ptr<Detector>> all = detectors();
    if (which >= int(all.size())) {
        state.SkipWithError("this detector is not built in");
        return;
    }
    Detector& d = *all[which];
    std::vector<Box> boxes;
    std::size_t k = 0;
    for (auto _ : state) {
        d.detect(frames[k++ % frames.size()], boxes);
        benchmark::DoNotOptimize(boxes.data());
    }
    state.SetLabel(d.name());
}

void BM_CvFrontal(benchmark::State& s) { timeDetector(s, 0); }
void BM_CvFrontal2x(benchmark::State& s) { timeDetector(s, 1); }
void BM_CvFrontalProfile2x(benchmark::State& s) { timeDetector(s, 2); }
void BM_DlibHog(benchmark::State& s) { timeDetector(s, 3); }
void BM_DlibHog2x(benchmark::State& s) { timeDetector(s, 4); }
BENCHMARK(BM_CvFrontal)->Arg(320)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvFrontal2x)->Arg(320)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CvFrontalProfile2x)->Arg(320)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DlibHog)->Arg(320)->Arg(160)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DlibHog2x)->Arg(320)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bool count = false;
    int every = 15;
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--counts"))
            count = true;
        else if (!std::strcmp(argv[k], "--dev") && k + 1 < argc)
            devDir = argv[++k];
        else if (!std::strcmp(argv[k], "--every") && k + 1 < argc)
            every = std::max(1, std::atoi(argv[++k]));
        else
            argv[kept++] = argv[k];
    }
    argc = kept;
    if (count) return counts(every);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
