#pragma once
// Measures the blob manager against the demo scene's ground truth: per part
// the distance between the published centre (turned back into pixels) and
// the true centre, the share of frames with a valid record among the frames
// where all three parts are in view and apart, and how many frames tracking
// needs to be valid again once the parts are apart after a collision, a lost
// hand or the start. Header-only; used by tests and benchmarks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vliYUVImageRef.h"

namespace tl {

// The demo's skin follows the shipped flesh model: hand it to the manager.
inline void useDemoFleshModel() {
    real mean[3];
    real inv[9];
    for (int i = 0; i < 3; ++i) mean[i] = real(vlDemoScene::fleshMean[i]);
    for (int i = 0; i < 9; ++i) inv[i] = real(vlDemoScene::fleshInvCovariance[i]);
    qmMatrixRef invRef;
    invRef.set(3, 3, inv);
    BlobMan::setFleshStats(qmVectorRef(3, mean), invRef);
}

struct DemoAccuracy {
    long frames = 0;
    long eligible = 0;       // all parts in view and apart
    long validEligible = 0;  // ... with a valid record
    double errSum[3] = {0, 0, 0};
    double errMax[3] = {0, 0, 0};
    long errCount = 0;           // valid eligible frames
    long recoveries = 0;         // runs of eligible frames after a non-eligible one
    long worstRecovery = 0;      // frames from the start of such a run to the first valid one
    long unrecovered = 0;        // runs that ended without a valid frame
    long within10 = 0;           // valid eligible frames with every part within 10 px
    long swapFrames = 0;         // valid eligible frames with a part nearer another's truth
    std::vector<double> errors;  // every part's error on the valid eligible frames

    double meanError(int part) const { return errCount ? errSum[part] / errCount : 0; }
    double validShare() const { return eligible ? double(validEligible) / eligible : 0; }
    double within10Share() const { return eligible ? double(within10) / eligible : 0; }
    double medianError() const {
        if (errors.empty()) return 0;
        std::vector<double> e = errors;
        std::nth_element(e.begin(), e.begin() + e.size() / 2, e.end());
        return e[e.size() / 2];
    }
};

// The scene's filled ellipse of one part: its area and major semi-axis from
// the covariance (a filled ellipse with semi-axes a, b has variances a²/4, b²/4).
inline double ellipseArea(const vlDemoPart& p) {
    const double det = p.suu * p.svv - p.suv * p.suv;
    return det > 0 ? 4 * M_PI * std::sqrt(det) : 0;
}
inline double majorSemiAxis(const vlDemoPart& p) {
    const double m = 0.5 * (p.suu + p.svv);
    const double d = std::sqrt(0.25 * (p.suu - p.svv) * (p.suu - p.svv) + p.suv * p.suv);
    return 2 * std::sqrt(m + d);
}

// In view: at least 90 % of the ellipse shows. Apart: the ellipses' bounding
// circles are more than `gap` pixels from each other (two cells by default,
// so the region grower sees separate regions).
inline bool partsInViewAndApart(const vlDemoTruth& t, double gap) {
    for (const vlDemoPart& p : t.part)
        if (p.visiblePixels < 0.9 * ellipseArea(p)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double d = std::hypot(t.part[i].u - t.part[j].u, t.part[i].v - t.part[j].v);
            if (d - majorSemiAxis(t.part[i]) - majorSemiAxis(t.part[j]) <= gap) return false;
        }
    return true;
}

// Runs `frames` frames of the demo from `first` at the scene's size through
// bm (set up for that size) and measures. The manager starts in
// initialisation mode. With an adapter, it updates the flesh model after
// each frame as tralvik -adapt does.
class DemoAccuracyRun {
  public:
    explicit DemoAccuracyRun(vlDemoScene& scene)
        : scene_(scene),
          bytes_(std::size_t(scene.getWidth()) * scene.getHeight() * 2),
          image_(scene.getWidth(), scene.getHeight(), bytes_.data()) {}

    DemoAccuracy run(BlobMan& bm, long first, long frames, FleshAdapter* adapter = nullptr) {
        DemoAccuracy a;
        const double w = scene_.getWidth();
        const double gap = 2.0 * BlobMan::cellWidth;
        bool inRun = false;
        bool runValid = false;
        long runLength = 0;
        bm.mode = 0;
        for (long n = first; n < first + frames; ++n) {
            vlDemoTruth truth;
            scene_.render(n, bytes_.data(), &truth);
            const int modeBefore = bm.mode;
            const int status = bm.process(image_);
            if (adapter) adapter->update(bm, image_, modeBefore == 1 && bm.mode == 1);
            const bool valid = bm.mode != 0 && status == 0;
            ++a.frames;
            if (!partsInViewAndApart(truth, gap)) {
                if (inRun && !runValid) ++a.unrecovered;
                inRun = false;
                continue;
            }
            ++a.eligible;
            if (!inRun) {
                inRun = true;
                runValid = false;
                runLength = 0;
                ++a.recoveries;
            }
            ++runLength;
            if (valid && !runValid) {
                runValid = true;
                a.worstRecovery = std::max(a.worstRecovery, runLength - 1);
            }
            if (!valid) continue;
            ++a.validEligible;
            ++a.errCount;
            bool close = true, swapped = false;
            for (int i = 0; i < 3; ++i) {
                const qmVectorRef& p = bm.getBlobMean_Pics(i);
                const double u = p[0] * w + bm.imageCenter[0];
                const double v = p[1] * w + bm.imageCenter[1];
                const double e = std::hypot(u - truth.part[i].u, v - truth.part[i].v);
                a.errSum[i] += e;
                a.errMax[i] = std::max(a.errMax[i], e);
                a.errors.push_back(e);
                close = close && e <= 10.0;
                for (int j = 0; j < 3; ++j)
                    if (j != i && e > 10.0 &&
                        std::hypot(u - truth.part[j].u, v - truth.part[j].v) < e)
                        swapped = true;
            }
            a.within10 += close;
            a.swapFrames += swapped;
        }
        if (inRun && !runValid) ++a.unrecovered;
        return a;
    }

    vliYUVImageRef& image() { return image_; }

  private:
    vlDemoScene& scene_;
    std::vector<unsigned char> bytes_;
    vliYUVImageRef image_;
};

}  // namespace tl
