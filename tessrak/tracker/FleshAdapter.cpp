#include "tessrak/tracker/FleshAdapter.h"

#include <algorithm>
#include <cmath>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FrameResult.h"
#include "vlImage/vliYUVImageRef.h"

float FleshAdapter::rate = 0.6f;
float FleshAdapter::relativeRate = 0.05f;
float FleshAdapter::maxStep = 0.75f;
float FleshAdapter::maxDrift = 6.0f;
float FleshAdapter::partChroma = 3.0f;
float FleshAdapter::modelAgree2 = 9.0f;
float FleshAdapter::sampleGate2 = 36.0f;
int FleshAdapter::minSamples = 12;
int FleshAdapter::fallbackFrames = 150;
float FleshAdapter::handReach = 2;

namespace {
const double kPi = 3.14159265358979323846;
// About how many samples of each part's core are read: every pixel of a
// small part (a far hand), every second or third of a large one.
const double coreSamples = 32;
// Black in (y, u, v), and the gains of the light taken as possible.
const double kBlack[3] = {16, 128, 128};
const double kMinGain = 0.25, kMaxGain = 4.0;
// The frame's light: one sample in kFrameStep x kFrameStep pixels; samples
// darker than kDarkSample above black are too noisy for a ratio, and those
// whose ratio strays more than kSampleAgree from the first pass's mean have
// changed for another reason than the light.
const int kFrameStep = 8;
const double kDarkSample = 16;
const double kSampleAgree = 0.15;
const long kMinFrameSamples = 32;
const double kMaxChromaScale = 2.0;
}  // namespace

void FleshAdapter::start() {
    for (int k = 0; k < 3; ++k) startMean_[k] = mean_[k] = BlobMan::fleshMean[k];
    for (int k = 0; k < 9; ++k) startInvCov_[k] = invCov_[k] = BlobMan::fleshInvCovariance[k];
    gain_ = 1;
    chromaScale_ = 1;
    shift_[0] = shift_[1] = shift_[2] = 0;
    sinceAccepted_ = 0;
    knownRelative_[0] = knownRelative_[1] = knownRelative_[2] = 0;
    haveReference_ = 0;
    frameWidth_ = frameHeight_ = 0;
    frameAnchored_ = 0;
}

void FleshAdapter::moveTo(double gain, const double* shift) {
    // g' = g + rate (g* - g), and the same for the shift; the mean moves at
    // most maxStep a frame and maxDrift from the start (the mean is affine
    // in gain and shift, so scaling their change scales its move).
    double nextGain = gain_ + rate * (gain - gain_);
    double nextShift[3];
    for (int k = 0; k < 3; ++k) nextShift[k] = shift_[k] + rate * (shift[k] - shift_[k]);
    double next[3];
    modelAt(nextGain, nextShift, next);
    const double step = std::sqrt(maha2(next, mean_));
    if (step > maxStep) {
        const double f = maxStep / step;
        nextGain = gain_ + f * (nextGain - gain_);
        for (int k = 0; k < 3; ++k) nextShift[k] = shift_[k] + f * (nextShift[k] - shift_[k]);
        modelAt(nextGain, nextShift, next);
    }
    const double drift = std::sqrt(maha2(next, startMean_));
    if (drift > maxDrift) {
        const double f = maxDrift / drift;
        nextGain = 1 + f * (nextGain - 1);
        for (int k = 0; k < 3; ++k) nextShift[k] *= f;
        modelAt(nextGain, nextShift, next);
    }
    gain_ = nextGain;
    for (int k = 0; k < 3; ++k) {
        shift_[k] = nextShift[k];
        mean_[k] = next[k];
    }
    // Spread scales with the gain too.
    // chroma widened by chromaScale_: S^-1 C^-1 S^-1 with S = diag(1, sqrt c, sqrt c)
    const double sq[3] = {1, std::sqrt(chromaScale_), std::sqrt(chromaScale_)};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            invCov_[3 * r + c] = startInvCov_[3 * r + c] / (gain_ * gain_ * sq[r] * sq[c]);
    publish();
}

void FleshAdapter::anchorFrame(const vliYUVImageRef& image) {
    const int w = image.width, h = w > 0 ? image.pixelCount / w : 0;
    const int cols = (w + kFrameStep - 1) / kFrameStep, rows = (h + kFrameStep - 1) / kFrameStep;
    // Sized once for the frame; no allocation while it stays the same.
    frameSamples_.resize(std::size_t(3) * cols * rows);
    std::size_t i = 0;
    for (int v = 0; v < h; v += kFrameStep)
        for (int u = 0; u < w; u += kFrameStep) {
            const int p = v * w + u;
            frameSamples_[i++] = image.getY(p);
            frameSamples_[i++] = image.getU(p);
            frameSamples_[i++] = image.getV(p);
        }
    frameWidth_ = w;
    frameHeight_ = h;
    frameGain_ = gain_;
    for (int k = 0; k < 3; ++k) frameShift_[k] = shift_[k];
}

int FleshAdapter::frameLight(const vliYUVImageRef& image, double& gain, double* shift) {
    const int w = image.width, h = w > 0 ? image.pixelCount / w : 0;
    if (frameWidth_ != w || frameHeight_ != h) {
        anchorFrame(image);
        return 0;
    }
    // The light's gain is the ratio of luma above black, sample by sample
    // against the anchored frame; samples that changed otherwise (the person
    // moving) are left out of the second pass.
    double sum = 0;
    long n = 0;
    std::size_t i = 0;
    for (int v = 0; v < h; v += kFrameStep)
        for (int u = 0; u < w; u += kFrameStep, i += 3) {
            const double y0 = frameSamples_[i] - kBlack[0];
            if (y0 < kDarkSample) continue;
            sum += (image.getY(v * w + u) - kBlack[0]) / y0;
            ++n;
        }
    if (n == 0) return 0;
    const double g1 = sum / n;
    double gs = 0, cu = 0, cv = 0;
    long m = 0;
    i = 0;
    for (int v = 0; v < h; v += kFrameStep)
        for (int u = 0; u < w; u += kFrameStep, i += 3) {
            const double y0 = frameSamples_[i] - kBlack[0];
            if (y0 < kDarkSample) continue;
            const int p = v * w + u;
            const double r = (image.getY(p) - kBlack[0]) / y0;
            if (std::fabs(r - g1) > kSampleAgree * g1) continue;
            gs += r;
            cu += image.getU(p) - kBlack[1] - r * (frameSamples_[i + 1] - kBlack[1]);
            cv += image.getV(p) - kBlack[2] - r * (frameSamples_[i + 2] - kBlack[2]);
            ++m;
        }
    if (m < kMinFrameSamples) return 0;
    const double g = gs / m;
    // Under the anchored frame the model was black + G (start - black) + S;
    // the light since scales that by g and the white balance adds s.
    gain = std::clamp(g * frameGain_, kMinGain, kMaxGain);
    shift[0] = 0;
    shift[1] = g * frameShift_[1] + cu / m;
    shift[2] = g * frameShift_[2] + cv / m;
    return 1;
}

void FleshAdapter::modelAt(double gain, const double* shift, double* m) const {
    for (int k = 0; k < 3; ++k) m[k] = kBlack[k] + gain * (startMean_[k] - kBlack[k]) + shift[k];
}

double FleshAdapter::maha2(const double* x, const double* m) const {
    const double d[3] = {x[0] - m[0], x[1] - m[1], x[2] - m[2]};
    const double* a = invCov_;
    // (x - m)^T C^-1 (x - m), C^-1 symmetric
    return d[0] * (a[0] * d[0] + 2 * (a[1] * d[1] + a[2] * d[2])) +
           d[1] * (a[4] * d[1] + 2 * a[5] * d[2]) + d[2] * a[8] * d[2];
}

void FleshAdapter::publish() {
    real mean[3];
    real invCov[9];
    for (int k = 0; k < 3; ++k) mean[k] = static_cast<real>(mean_[k]);
    for (int k = 0; k < 9; ++k) invCov[k] = static_cast<real>(invCov_[k]);
    qmMatrixRef invRef;
    invRef.set(3, 3, invCov);
    BlobMan::setFleshStats(qmVectorRef(3, mean), invRef);
}

FleshAdapter::Result FleshAdapter::coreMean(Blob& part, const vliYUVImageRef& image,
                                            double mean[3]) const {
    const qmGaussianRef& g = part.computeSpatial();
    const double mu = g.mean[0], mv = g.mean[1];
    const double suu = g.covariance(0, 0), svv = g.covariance(1, 1);
    const double suv = g.covariance(0, 1);
    const double det = suu * svv - suv * suv;
    if (!(det > 0)) return TooFewSamples;
    const int u0 = std::max(0, static_cast<int>(mu - std::sqrt(suu)));
    const int u1 = std::min(image.width - 1, static_cast<int>(mu + std::sqrt(suu)));
    const int v0 = std::max(0, static_cast<int>(mv - std::sqrt(svv)));
    const int v1 =
        std::min(image.pixelCount / image.width - 1, static_cast<int>(mv + std::sqrt(svv)));
    const int step =
        std::max(1, static_cast<int>(std::lround(std::sqrt(kPi * std::sqrt(det) / coreSamples))));
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int v = v0; v <= v1; v += step)
        for (int u = u0; u <= u1; u += step) {
            const double du = u - mu, dv = v - mv;
            // inside the 1-sigma ellipse: [du dv] S^-1 [du dv]^T <= 1
            if (svv * du * du - 2 * suv * du * dv + suu * dv * dv > det) continue;
            const int p = v * image.width + u;
            const double x[3] = {double(image.getY(p)), double(image.getU(p)),
                                 double(image.getV(p))};
            if (maha2(x, mean_) > sampleGate2) continue;
            for (int k = 0; k < 3; ++k) sum[k] += x[k];
            ++n;
        }
    if (n < minSamples) return TooFewSamples;
    for (int k = 0; k < 3; ++k) mean[k] = sum[k] / n;
    return Accepted;
}

void FleshAdapter::fallBack(const vliYUVImageRef& image) {
    for (int k = 0; k < 3; ++k) mean_[k] = startMean_[k];
    for (int k = 0; k < 9; ++k) invCov_[k] = startInvCov_[k];
    gain_ = 1;
    chromaScale_ = 1;
    shift_[0] = shift_[1] = shift_[2] = 0;
    haveReference_ = 0;
    anchorFrame(image);
    frameAnchored_ = 1;
    publish();
    ++fallbacks;
}

FleshAdapter::Result FleshAdapter::update(const BlobMan& bm, const FrameResult& frame) {
    const vliYUVImageRef& image = *frame.frame;
    const int partial = frame.options.partial;
    int tracked = frame.tracked();
    Result result = NotTracked;
    double partMean[3][3] = {};
    // The parts that teach the model: all three, or under -partial those
    // published while the head is one of them (a hand may be away while
    // tracking goes on).
    int have[3];
    for (int i = 0; i < 3; ++i)
        have[i] = tracked && bm.parts[i] && bm.parts[i]->coordList.nodeCount > 0 &&
                  (!partial || frame.valid[i]);
    const int all = have[0] && have[1] && have[2];
    if (!all && !(partial && have[0] && haveReference_)) tracked = 0;
    // The parts found by an initialisation may be others than before, and
    // so may a part taken up again.
    for (int i = 0; i < 3; ++i)
        if (!tracked || !have[i]) knownRelative_[i] = 0;
    if (!tracked) haveReference_ = 0;
    if (tracked) {
        result = Accepted;
        // Each part's core: the pixels within one standard deviation of its
        // spatial mean, are nearly all skin.
        for (int i = 0; i < 3 && result == Accepted; ++i)
            if (have[i]) result = coreMean(*bm.parts[i], image, partMean[i]);
    }
    if (result == Accepted) {
        // The parts' pooled mean, each part weighted alike so that the face
        // does not outvote a hand that sits on background. With a part away,
        // each part there less its remembered place against the pool
        // stands for the pool.
        double pooled[3] = {0, 0, 0};
        if (all) {
            for (int k = 0; k < 3; ++k)
                pooled[k] = (partMean[0][k] + partMean[1][k] + partMean[2][k]) / 3.0;
        } else {
            int standIns = 0;
            for (int i = 0; i < 3; ++i) {
                if (!have[i] || !knownRelative_[i]) continue;
                for (int k = 0; k < 3; ++k) pooled[k] += partMean[i][k] - relative_[i][k];
                ++standIns;
            }
            if (standIns)
                for (double& p : pooled) p /= standIns;
            else
                result = TooFewSamples;
        }
        double relative[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) relative[i][k] = partMean[i][k] - pooled[k];
        for (int i = 0; i < 3 && result == Accepted; ++i)
            if (have[i] && knownRelative_[i] &&
                std::hypot(relative[i][1] - relative_[i][1], relative[i][2] - relative_[i][2]) >
                    partChroma)
                result = PartsDisagree;
        // Light and white balance move all skin alike: luma and chroma about
        // black (16, 128, 128) scale with the light's gain, and chroma
        // shifts with the white balance. The model keeps its own place
        // against the skin (a face-trained model sits at the face's colour,
        // the hands darker) and follows the gain and shift the parts' pooled
        // colour shows against the reference frame, the first accepted one
        // after an initialisation.
        if (!haveReference_)
            for (int k = 0; k < 3; ++k)
                reference_[k] = kBlack[k] + (pooled[k] - kBlack[k] - shift_[k]) / gain_;
        const double gain =
            std::clamp((pooled[0] - kBlack[0]) / (reference_[0] - kBlack[0]), kMinGain, kMaxGain);
        double shift[3] = {0, 0, 0};
        for (int k = 1; k < 3; ++k)
            shift[k] = pooled[k] - kBlack[k] - gain * (reference_[k] - kBlack[k]);
        double target[3];
        modelAt(gain, shift, target);
        if (result == Accepted && maha2(target, mean_) > modelAgree2) result = ModelDisagrees;
        if (result == Accepted) {
            haveReference_ = 1;
            // r_i' = r_i + relativeRate (r - r_i)
            for (int i = 0; i < 3; ++i) {
                if (!have[i]) continue;
                const double w = knownRelative_[i] ? relativeRate : 1.0;
                for (int k = 0; k < 3; ++k)
                    relative_[i][k] += w * (relative[i][k] - relative_[i][k]);
                knownRelative_[i] = 1;
            }
            if (all && partial && handReach > 0) {
                // The chroma spread widens (up to twice) until the hands' mean
                // colours lie within handReach standard deviations:
                // c' = c + relativeRate (c* - c)
                double worst = 0;
                for (int i = 1; i < 3; ++i) worst = std::max(worst, maha2(partMean[i], target));
                const double want = std::clamp(chromaScale_ * worst / (handReach * handReach), 1.0,
                                               kMaxChromaScale);
                chromaScale_ += relativeRate * (want - chromaScale_);
            }
            moveTo(gain, shift);
            frameAnchored_ = 0;
            ++accepted;
            sinceAccepted_ = 0;
            return result;
        }
    }
    if (result != NotTracked) ++refused;
    // With no parts to learn from, the whole frame's change of light and
    // white balance since the last accepted frame moves the model.
    // The first such frame is the anchor (the light barely changes in a
    // frame), so tracking frames pay nothing for it.
    if (result == NotTracked) {
        double gain, shift[3];
        if (!frameAnchored_) {
            anchorFrame(image);
            frameAnchored_ = 1;
        } else if (frameLight(image, gain, shift)) {
            moveTo(gain, shift);
        }
    }
    if (++sinceAccepted_ >= fallbackFrames &&
        (mean_[0] != startMean_[0] || mean_[1] != startMean_[1] || mean_[2] != startMean_[2]))
        fallBack(image);
    return result;
}
