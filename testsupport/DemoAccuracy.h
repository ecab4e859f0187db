#pragma once
// Measures the blob manager against the demo scene's ground truth: per part
// the distance between the published centre (turned back into pixels) and
// the true centre, the share of frames with a valid record among the frames
// where all three parts are in view and apart, and how many frames tracking
// needs to be valid again once the parts are apart after a collision, a lost
// hand or the start. Header-only; used by tests and benchmarks.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/FleshFit.h"
#include "tessrak/tracker/TrackingStep.h"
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

// What tltrain does with a 24 x 32 box on the face of frame 0.
inline void useTrainedModel(vlDemoScene& scene) {
    std::vector<unsigned char> bytes(std::size_t(scene.getWidth()) * scene.getHeight() * 2);
    vliYUVImageRef image(scene.getWidth(), scene.getHeight(), bytes.data());
    vlDemoTruth truth;
    scene.render(0, bytes.data(), &truth);
    FleshFit fit;
    std::string why;
    const int u = static_cast<int>(truth.part[0].u), v = static_cast<int>(truth.part[0].v);
    if (fit.fit(image, u - 12, v - 16, 24, 32, why) == 0) fit.use();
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

// The major semi-axis of a part's ellipse from its covariance (a filled
// ellipse with semi-axes a, b has variances a²/4, b²/4).
inline double majorSemiAxis(const vlDemoPart& p) {
    const double m = 0.5 * (p.suu + p.svv);
    const double d = std::sqrt(0.25 * (p.suu - p.svv) * (p.suu - p.svv) + p.suv * p.suv);
    return 2 * std::sqrt(m + d);
}

// In view: at least 90 % of the part's skin shows. Apart: the ellipses' bounding
// circles are more than `gap` pixels from each other (two cells by default,
// so the region grower sees separate regions).
inline bool partsInViewAndApart(const vlDemoTruth& t, double gap) {
    for (const vlDemoPart& p : t.part)
        if (p.visiblePixels < 0.9 * p.area) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            const double d = std::hypot(t.part[i].u - t.part[j].u, t.part[i].v - t.part[j].v);
            if (d - majorSemiAxis(t.part[i]) - majorSemiAxis(t.part[j]) <= gap) return false;
        }
    return true;
}

struct PartialAccuracy;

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
        TrackingStep step(bm, adapter);
        bm.mode = TrackerMode::Initialise;
        for (long n = first; n < first + frames; ++n) {
            vlDemoTruth truth;
            scene_.render(n, bytes_.data(), &truth);
            const FrameResult& result = step.run(image_);
            // Tracking goes on, whatever -partial makes of the parts.
            const bool valid = result.state != TrackerMode::Initialise && result.status == 0;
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

    // Per-part figures of a run with the manager's per-part results
    // (partValid): see PartialAccuracy. An adapter learns from the frames
    // tracked with all three parts, as in tralvik -adapt.
    PartialAccuracy run2(BlobMan& bm, long first, long frames, FleshAdapter* adapter = nullptr);

    vliYUVImageRef& image() { return image_; }

  private:
    vlDemoScene& scene_;
    std::vector<unsigned char> bytes_;
    vliYUVImageRef image_;
};

// A run measured part by part: the stretches where one hand is out of view
// (less than 10 % of it shows) while the head and the other hand are in
// view (90 %) and apart, the hand's return, the frames where all three are
// in view and apart, and, for frames rendered without the person, whether
// anybody was reported.
struct PartialAccuracy {
    long frames = 0;
    long oneOut = 0;       // frames with one hand out, the other two in view and apart
    long visibleGood = 0;  // ... where both visible parts are valid and within 10 px
    long outValid = 0;     // ... where the hand out of view is published valid
    long returns = 0;      // hands coming back after being out
    long worstReturn = 0;  // frames from in view again to valid and within 10 px
    long unreturned = 0;   // returns never taken up before the hand left again or the run ended
    long allIn = 0;        // frames with all three in view and apart
    long allInGood = 0;    // ... with all three valid and within 10 px
    double allInErrSum = 0;
    long nobodyFrames = 0;  // frames without the person
    long nobodyOk = 0;      // ... with personExists 0 and every part invalid

    double visibleShare() const { return oneOut ? double(visibleGood) / oneOut : 0; }
    double outValidShare() const { return oneOut ? double(outValid) / oneOut : 0; }
    double allInShare() const { return allIn ? double(allInGood) / allIn : 0; }
    double allInMeanErr() const { return allInGood ? allInErrSum / (3.0 * allInGood) : 0; }
    double nobodyShare() const { return nobodyFrames ? double(nobodyOk) / nobodyFrames : 0; }
};

inline PartialAccuracy DemoAccuracyRun::run2(BlobMan& bm, long first, long frames,
                                             FleshAdapter* adapter) {
    PartialAccuracy a;
    const double w = scene_.getWidth();
    const double gap = 2.0 * BlobMan::cellWidth;
    const bool shown = scene_.getPersonShown();
    // Per hand: out of view before (1), back in view and waiting to be taken up (2).
    int handState[3] = {0, 0, 0};
    long waiting[3] = {0, 0, 0};
    TrackingStep step(bm, adapter);
    bm.mode = TrackerMode::Initialise;
    for (long n = first; n < first + frames; ++n) {
        vlDemoTruth truth;
        scene_.render(n, bytes_.data(), &truth);
        const FrameResult& result = step.run(image_);
        ++a.frames;
        if (!shown) {
            ++a.nobodyFrames;
            if (!result.personExists && !result.valid[0] && !result.valid[1] && !result.valid[2])
                ++a.nobodyOk;
            continue;
        }
        double share[3];
        bool good[3];
        for (int i = 0; i < 3; ++i) {
            const vlDemoPart& p = truth.part[i];
            share[i] = p.area > 0 ? p.visiblePixels / p.area : 0;
            good[i] = false;
            if (!result.valid[i]) continue;
            const qmVectorRef& q = bm.getBlobMean_Pics(i);
            const double u = q[0] * w + bm.imageCenter[0];
            const double v = q[1] * w + bm.imageCenter[1];
            good[i] = std::hypot(u - p.u, v - p.v) <= 10.0;
        }
        auto apart = [&](int i, int j) {
            const double d =
                std::hypot(truth.part[i].u - truth.part[j].u, truth.part[i].v - truth.part[j].v);
            return d - majorSemiAxis(truth.part[i]) - majorSemiAxis(truth.part[j]) > gap;
        };
        if (partsInViewAndApart(truth, gap)) {
            ++a.allIn;
            if (good[0] && good[1] && good[2]) {
                ++a.allInGood;
                for (int i = 0; i < 3; ++i) {
                    const qmVectorRef& q = bm.getBlobMean_Pics(i);
                    a.allInErrSum += std::hypot(q[0] * w + bm.imageCenter[0] - truth.part[i].u,
                                                q[1] * w + bm.imageCenter[1] - truth.part[i].v);
                }
            }
        }
        for (int out = 1; out < 3; ++out) {
            const int other = 3 - out;
            if (share[out] < 0.1 && share[0] >= 0.9 && share[other] >= 0.9 && apart(0, other)) {
                ++a.oneOut;
                if (good[0] && good[other]) ++a.visibleGood;
                if (result.valid[out]) ++a.outValid;
            }
        }
        for (int h = 1; h < 3; ++h) {
            if (share[h] < 0.1) {
                if (handState[h] == 2) ++a.unreturned;
                handState[h] = 1;
            } else if (share[h] >= 0.9 && handState[h] == 1) {
                handState[h] = 2;
                waiting[h] = 0;
                ++a.returns;
            }
            if (handState[h] == 2) {
                if (good[h]) {
                    a.worstReturn = std::max(a.worstReturn, waiting[h]);
                    handState[h] = 0;
                } else {
                    ++waiting[h];
                }
            }
        }
    }
    for (int h = 1; h < 3; ++h)
        if (handState[h] == 2) ++a.unreturned;
    return a;
}

}  // namespace tl
