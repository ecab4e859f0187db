/*
 * Finds faces in a grey picture with two OpenCV cascades and reports them in that picture's own
 * pixels, surest first. Both cascades must load before a search gives anything; until then it
 * returns 0. The picture overload copies out the luma and passes it to the raw-buffer one, which
 * cuts out the search region, enlarges it, runs the cascades and maps the hits back. Images and
 * hit lists live in Work and are overwritten by the next search, so one detector must not run two
 * searches at once.
 */
#include "tessrak/face/FaceDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "vlImage/vliYUVImageRef.h"

const char* FaceDetector::frontalFile = "haarcascade_frontalface_alt2.xml";
const char* FaceDetector::profileFile = "haarcascade_profileface.xml";

// Kept between calls so that pictures of a steady size reuse the same memory.
struct FaceDetector::Work {
    cv::CascadeClassifier frontal;
    cv::CascadeClassifier profile;
    // The luma of a UYVY picture, the enlarged region and its mirror.
    cv::Mat luma;
    cv::Mat big;
    cv::Mat mirrored;
    std::vector<cv::Rect> hits;
    std::vector<int> neighbours;
    std::vector<FaceBox> found;
};

FaceDetector::FaceDetector() : work(new Work) {}
FaceDetector::~FaceDetector() = default;

// A variable set to nothing counts as unset, so the result is never empty.
std::string FaceDetector::defaultFolder() {
    const char* env = std::getenv("TL_FACE_CASCADES");
    if (env && *env) return env;
    return "/usr/share/opencv4/haarcascades";
}

namespace {
int loadOne(cv::CascadeClassifier& c, const std::string& folder, const char* file,
            std::string& why) {
    std::string path = folder + "/" + file;
    // The classifier says nothing useful about a missing file; look first.
    if (!std::ifstream(path).good()) {
        why = "cannot read the face cascade " + path +
              " (Debian's opencv-data package installs it; TL_FACE_CASCADES names another "
              "folder)";
        return 1;
    }
    bool ok = false;
    // OpenCV may throw on a malformed file; that becomes an ordinary failure with its reason in
    // `why`.
    try {
        ok = c.load(path);
    } catch (const cv::Exception&) {
        ok = false;
    }
    if (!ok || c.empty()) {
        why = "the face cascade " + path +
              " is not a cascade OpenCV can read (reinstall Debian's opencv-data package)";
        return 1;
    }
    return 0;
}

// Boxes that only touch do not overlap. For 100 x 100 at 0,0 and 50 x 50 at 80,0 the shared 20 x
// 50 = 1000 is not above 0.4 * 2500, so they stay two faces; at 79,0 it is 1050 and they count as
// one.
int overlaps(const FaceBox& a, const FaceBox& b) {
    int x0 = std::max(a.x, b.x), x1 = std::min(a.x + a.w, b.x + b.w);
    int y0 = std::max(a.y, b.y), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return 0;
    // Overlap over the smaller box: a profile box sits inside a frontal one.
    double inter = double(x1 - x0) * (y1 - y0);
    double smaller = std::min(double(a.w) * a.h, double(b.w) * b.h);
    return inter > 0.4 * smaller;
}
}  // namespace

// Returns 0 on success and stops at the first failure, so `why` tells of one file only.
int FaceDetector::load(const std::string& folder, std::string& why) {
    if (loadOne(work->frontal, folder, frontalFile, why)) return 1;
    if (loadOne(work->profile, folder, profileFile, why)) return 1;
    return 0;
}

int FaceDetector::loaded() const { return !work->frontal.empty() && !work->profile.empty(); }

int FaceDetector::detect(const vliYUVImageRef& image, const FaceSearch& search, FaceBox* boxes,
                         int capacity) {
    int w = image.width, h = image.pixelCount / std::max(1, image.width);
    work->luma.create(h, w, CV_8UC1);
    for (int v = 0; v < h; v++) {
        unsigned char* row = work->luma.ptr<unsigned char>(v);
        for (int u = 0; u < w; u++) row[u] = image.getY(v * w + u);
    }
    // The stride is w because a Mat made by create has no padding between rows.
    return detect(work->luma.data, w, h, w, search, boxes, capacity);
}

int FaceDetector::detect(const unsigned char* luma, int width, int height, int stride,
                         const FaceSearch& search, FaceBox* boxes, int capacity) {
    if (!loaded() || !luma || width <= 0 || height <= 0 || capacity <= 0) return 0;
    int rx = search.x, ry = search.y, rw = search.w, rh = search.h;
    // A search without a size means the whole picture.
    if (rw <= 0 || rh <= 0) rx = 0, ry = 0, rw = width, rh = height;
    rx = std::clamp(rx, 0, width - 1);
    ry = std::clamp(ry, 0, height - 1);
    rw = std::min(rw, width - rx);
    rh = std::min(rh, height - ry);
    if (rw < 8 || rh < 8) return 0;

    // Enlarged so that the smallest face wanted fills the frontal window.
    double scale =
        std::clamp(24.0 / std::max(1, search.minFace), 1.0, std::max(1.0, search.maxEnlarge));
    // Wraps the caller's memory without copying. The const_cast only satisfies the constructor:
    // both branches below read the region and write to `big`.
    cv::Mat region(rh, rw, CV_8UC1, const_cast<unsigned char*>(luma) + ry * stride + rx, stride);
    if (scale > 1.0)
        cv::resize(region, work->big, cv::Size(), scale, scale, cv::INTER_LINEAR);
    else
        region.copyTo(work->big);
    int maxFace = search.maxFace > 0 ? search.maxFace : height;
    cv::Size biggest(int(maxFace * scale), int(maxFace * scale));
    // With minFace 12 and enough maxEnlarge the scale is 2 and this is 24. With maxEnlarge 1.5 it
    // is 18, which `run` raises to 24, so the smallest frontal face found is 16 picture pixels.
    cv::Size smallest(int(search.minFace * scale), int(search.minFace * scale));

    std::vector<FaceBox>& found = work->found;
    found.clear();
    auto collect = [&](FaceCascade which, int mirrored) {
        for (size_t i = 0; i < work->hits.size(); i++) {
            const cv::Rect& r = work->hits[i];
            FaceBox b;
            // Undoes the mirroring: in a 200 wide image a hit at 30, 40 wide, really starts at
            // 130; at scale 2 with rx 10 that is picture column 75.
            int left = mirrored ? work->big.cols - r.x - r.width : r.x;
            b.x = rx + int(std::lround(left / scale));
            b.y = ry + int(std::lround(r.y / scale));
            b.w = int(std::lround(r.width / scale));
            b.h = int(std::lround(r.height / scale));
            b.cascade = which;
            b.neighbours = i < work->neighbours.size() ? work->neighbours[i] : 0;
            int same = 0;
            // The box found earlier wins, so the frontal run must come first: a profile hit on the
            // same face is dropped however many neighbours it has.
            for (const FaceBox& f : found) same |= overlaps(f, b);
            if (!same) found.push_back(b);
        }
    };
    // The frontal window is 24 px and the profile one 20 px; below that a
    // cascade finds nothing, so minimum sizes are clipped to them.
    auto run = [&](cv::CascadeClassifier& c, const cv::Mat& img, int window) {
        cv::Size lo(std::max(window, smallest.width), std::max(window, smallest.height));
        // Cleared before the early return, or `collect` would take the previous run's hits again.
        work->hits.clear();
        work->neighbours.clear();
        if (biggest.width < lo.width) return;
        c.detectMultiScale(img, work->hits, work->neighbours, 1.1, 3, 0, lo, biggest);
    };
    run(work->frontal, work->big, 24);
    collect(FaceCascade::frontal, 0);
    if (search.profile) {
        run(work->profile, work->big, 20);
        collect(FaceCascade::profile, 0);
        cv::flip(work->big, work->mirrored, 1);
        run(work->profile, work->mirrored, 20);
        collect(FaceCascade::profile, 1);
    }
    // Surest first: the profile cascade takes shirts and hands for faces far
    // more often than the frontal one, and merges fewer hits when it does.
    std::stable_sort(found.begin(), found.end(), [](const FaceBox& a, const FaceBox& b) {
        if (a.cascade != b.cascade) return a.cascade == FaceCascade::frontal;
        return a.neighbours > b.neighbours;
    });
    // Cut after sorting, so a small capacity loses the least sure faces. The count returned is of
    // boxes written, not of faces found.
    int n = std::min(capacity, int(found.size()));
    for (int i = 0; i < n; i++) boxes[i] = found[i];
    return n;
}
