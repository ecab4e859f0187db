#include "tessrak/tracker/FleshAdapter.h"

#include <algorithm>
#include <cmath>

#include "DivozAdor/qmMatrixRef.h"
#include "DivozAdor/qmVectorRef.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "vlImage/vliYUVImageRef.h"

float FleshAdapter::rate = 0.3f;
float FleshAdapter::relativeRate = 0.05f;
float FleshAdapter::maxStep = 0.75f;
float FleshAdapter::maxDrift = 6.0f;
float FleshAdapter::partAgree2 = 4.0f;
float FleshAdapter::modelAgree2 = 9.0f;
float FleshAdapter::sampleGate2 = 36.0f;
int FleshAdapter::minSamples = 12;
int FleshAdapter::fallbackFrames = 150;

void FleshAdapter::start() {
    for (int k = 0; k < 3; ++k) startMean_[k] = mean_[k] = BlobMan::fleshMean[k];
    for (int k = 0; k < 9; ++k) invCov_[k] = BlobMan::fleshInvCovariance[k];
    sinceAccepted_ = 0;
    haveRelative_ = 0;
}

double FleshAdapter::maha2(const double* x, const double* m) const {
    const double d[3] = {x[0] - m[0], x[1] - m[1], x[2] - m[2]};
    double s = 0;
    // (x - m)^T C^-1 (x - m)
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s += d[r] * invCov_[3 * r + c] * d[c];
    return s;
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

FleshAdapter::Result FleshAdapter::update(const BlobMan& bm, const vliYUVImageRef& image,
                                          int tracked) {
    Result result = NotTracked;
    double partMean[3][3];
    // Only frames with all three parts count (with -partial a part may be
    // lost while tracking goes on).
    for (int i = 0; i < 3; ++i)
        if (!bm.parts[i] || bm.parts[i]->coordList.nodeCount == 0 ||
            (BlobMan::partialMode && !bm.partValid[i]))
            tracked = 0;
    // The parts found by an initialisation may be others than before.
    if (!tracked) haveRelative_ = 0;
    if (tracked) {
        result = Accepted;
        // Each part's core: the pixels within one standard deviation of its
        // spatial mean, every second row and column, are nearly all skin.
        for (int i = 0; i < 3 && result == Accepted; ++i) {
            const qmGaussianRef& g = bm.parts[i]->computeSpatial();
            const double mu = g.mean[0], mv = g.mean[1];
            const double suu = g.covariance(0, 0), svv = g.covariance(1, 1);
            const double suv = g.covariance(0, 1);
            const double det = suu * svv - suv * suv;
            if (!(det > 0)) {
                result = TooFewSamples;
                break;
            }
            const int u0 = std::max(0, static_cast<int>(mu - std::sqrt(suu)));
            const int u1 = std::min(image.width - 1, static_cast<int>(mu + std::sqrt(suu)));
            const int v0 = std::max(0, static_cast<int>(mv - std::sqrt(svv)));
            const int v1 =
                std::min(image.pixelCount / image.width - 1, static_cast<int>(mv + std::sqrt(svv)));
            double sum[3] = {0, 0, 0};
            long n = 0;
            for (int v = v0; v <= v1; v += 2)
                for (int u = u0; u <= u1; u += 2) {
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
            if (n < minSamples) {
                result = TooFewSamples;
                break;
            }
            for (int k = 0; k < 3; ++k) partMean[i][k] = sum[k] / n;
        }
    }
    if (result == Accepted) {
        // The parts' pooled mean, each part weighted alike so that the face
        // does not outvote a hand that sits on background.
        double pooled[3];
        for (int k = 0; k < 3; ++k)
            pooled[k] = (partMean[0][k] + partMean[1][k] + partMean[2][k]) / 3.0;
        double relative[3][3];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) relative[i][k] = partMean[i][k] - pooled[k];
        if (haveRelative_)
            for (int i = 0; i < 3; ++i)
                if (maha2(relative[i], relative_[i]) > partAgree2) result = PartsDisagree;
        if (result == Accepted && maha2(pooled, mean_) > modelAgree2) result = ModelDisagrees;
        if (result == Accepted) {
            // r_i' = r_i + relativeRate (r - r_i)
            const double w = haveRelative_ ? relativeRate : 1.0;
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    relative_[i][k] += w * (relative[i][k] - relative_[i][k]);
            haveRelative_ = 1;
            // m' = m + rate (pooled - m), the step at most maxStep long
            double next[3];
            for (int k = 0; k < 3; ++k) next[k] = mean_[k] + rate * (pooled[k] - mean_[k]);
            const double step = std::sqrt(maha2(next, mean_));
            if (step > maxStep)
                for (int k = 0; k < 3; ++k)
                    next[k] = mean_[k] + (next[k] - mean_[k]) * (maxStep / step);
            // and at most maxDrift from the start model
            const double drift = std::sqrt(maha2(next, startMean_));
            if (drift > maxDrift)
                for (int k = 0; k < 3; ++k)
                    next[k] = startMean_[k] + (next[k] - startMean_[k]) * (maxDrift / drift);
            for (int k = 0; k < 3; ++k) mean_[k] = next[k];
            publish();
            ++accepted;
            sinceAccepted_ = 0;
            return result;
        }
    }
    if (result != NotTracked) ++refused;
    if (++sinceAccepted_ >= fallbackFrames &&
        (mean_[0] != startMean_[0] || mean_[1] != startMean_[1] || mean_[2] != startMean_[2])) {
        for (int k = 0; k < 3; ++k) mean_[k] = startMean_[k];
        publish();
        ++fallbacks;
    }
    return result;
}
