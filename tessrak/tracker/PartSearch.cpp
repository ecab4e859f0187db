#include "tessrak/tracker/PartSearch.h"

#include <cmath>
#include <utility>

#include "tessrak/tracker/Blob.h"

real PartSearch::headMinRoundness = 0.45f;
real PartSearch::handMinRoundness = 0.3f;
real PartSearch::minFill = 0.4f;
real PartSearch::headMinFill = 0.6f;
real PartSearch::headMinHeight = 15;
real PartSearch::headMaxShare = 0.6f;
real PartSearch::headMinFace = 0.25f;
real PartSearch::headMaxFace = 4.0f;
real PartSearch::handMinFace = 0.04f;
real PartSearch::handMaxFace = 2.0f;
real PartSearch::armReach = 4.0f;
real PartSearch::faceMargin = 0.1f;

namespace {

const real kPi = 3.14159265f;

}  // namespace

int PartSearch::collect(vliYUVImageRef& yuv, const qmGaussianInvRef& flesh, const Coords* seeds,
                        int seedCount, int minPixels) {
    release();
    for (int k = 0; k < seedCount; ++k) {
        Coords seed = seeds[k];
        scratch_.clear();
        if (Blob::expandWoohoo3(seed, flesh, yuv, 0, nullptr, nullptr, nullptr, scratch_) != 0)
            continue;
        if (scratch_.nodeCount <= minPixels) continue;
        int slot = count_;
        if (count_ == maxRegions) {
            // Full: the new region replaces the smallest kept one if larger.
            slot = 0;
            for (int j = 1; j < count_; ++j)
                if (regions_[j].count < regions_[slot].count) slot = j;
            if (regions_[slot].count >= scratch_.nodeCount) continue;
        } else {
            ++count_;
        }
        std::swap(regions_[slot].pixels, scratch_);
        measure(regions_[slot]);
    }
    scratch_.clear();
    return count_;
}

void PartSearch::release() {
    for (int k = 0; k < count_; ++k) {
        regions_[k].pixels.clear();
        regions_[k].count = 0;
        regions_[k].taken = 0;
    }
    count_ = 0;
}

void PartSearch::rememberBackground() {
    backgroundCount_ = 0;
    for (int k = 0; k < count_; ++k)
        if (!regions_[k].taken)
            background_[backgroundCount_++] = {regions_[k].u, regions_[k].v, regions_[k].count};
}

int PartSearch::isBackground(const PartRegion& r) const {
    for (int k = 0; k < backgroundCount_; ++k) {
        const Seen& s = background_[k];
        const real ratio = static_cast<real>(r.count) / static_cast<real>(s.count);
        // Within a few pixels and a third of its size: the same thing.
        if (std::hypot(r.u - s.u, r.v - s.v) < 4.0f && ratio > 0.67f && ratio < 1.5f) return 1;
    }
    return 0;
}

void PartSearch::measure(PartRegion& r) {
    double su = 0, sv = 0, suu = 0, svv = 0, suv = 0;
    for (llPix p = r.pixels.first(); p; p = r.pixels.next(p)) {
        const Coords& c = r.pixels.item(p)->coords;
        su += c.u;
        sv += c.v;
        suu += double(c.u) * c.u;
        svv += double(c.v) * c.v;
        suv += double(c.u) * c.v;
    }
    const double n = r.pixels.nodeCount;
    r.count = r.pixels.nodeCount;
    r.taken = 0;
    if (r.count == 0) {
        r.u = r.v = r.suu = r.svv = r.suv = 0;
        return;
    }
    const double mu = su / n, mv = sv / n;
    r.u = static_cast<real>(mu);
    r.v = static_cast<real>(mv);
    // Population moments: sum x x^T / n - mean mean^T
    r.suu = static_cast<real>(suu / n - mu * mu);
    r.svv = static_cast<real>(svv / n - mv * mv);
    r.suv = static_cast<real>(suv / n - mu * mv);
}

real PartSearch::fill(int count, real suu, real svv, real suv, int step) {
    const double det = double(suu) * svv - double(suv) * suv;
    if (det <= 0) return 0;
    // A filled ellipse with these moments has area 4 pi sqrt(det).
    return static_cast<real>(double(count) * step * step / (4.0 * kPi * std::sqrt(det)));
}

real PartSearch::roundness(real suu, real svv, real suv) {
    const double m = 0.5 * (double(suu) + svv);
    const double d =
        std::sqrt(0.25 * (double(suu) - svv) * (double(suu) - svv) + double(suv) * suv);
    const double big = m + d, small = m - d;
    if (big <= 0 || small <= 0) return 0;
    return static_cast<real>(std::sqrt(small / big));
}

int PartSearch::onFace(const FaceAnchor& face, real u, real v, real margin) {
    return face.covers(u, v, margin);
}

real PartSearch::headPixels(real height, int step) {
    // A head is about four fifths as wide as it is tall.
    return 0.25f * kPi * 0.8f * height * height / static_cast<real>(step * step);
}

real PartSearch::facePixels(const FaceAnchor& face, int step) {
    return face.width * face.height / static_cast<real>(step * step);
}

namespace {

// A hand's recent size (or the other hand's) is known.
int handKnown(const PartPlace& place) { return place.size[1] > 0 || place.size[2] > 0; }

}  // namespace

real PartSearch::handSizeCost(int part, const PartRegion& r, const PartPlace& place) {
    real expected = place.size[part];
    if (expected <= 0) expected = place.size[3 - part];
    if (expected <= 0) return 0;
    const real ratio = r.count / expected;
    if (ratio < 0.3f || ratio > 3.0f) return -1;
    return 0.5f * std::fabs(std::log(ratio));
}

real PartSearch::nearLastSeen(int part, const PartRegion& r, const PartPlace& place, real reach) {
    if (!place.seen[part]) return 1;
    const real d = std::hypot(r.u - place.lastU[part], r.v - place.lastV[part]);
    return d <= reach ? d / reach : 1;
}

real PartSearch::scoreByFace(int part, const PartRegion& r, const PartPlace& place, real round) {
    const FaceAnchor& face = place.face;
    const real sizeInFaces = r.count / facePixels(face, place.step);
    const real d = std::hypot(r.u - face.u, r.v - face.v);
    if (part == 0) {
        if (round < headMinRoundness) return -1;
        if (sizeInFaces < headMinFace || sizeInFaces > headMaxFace) return -1;
        // Hair, neck and ears pull the skin's centre off the box a little.
        if (!onFace(face, r.u, r.v, 0.25f)) return -1;
        return 2 - d / face.width;
    }

    if (round < handMinRoundness) return -1;
    if (onFace(face, r.u, r.v) || place.others.cover(r.u, r.v)) return -1;
    if (sizeInFaces < handMinFace || sizeInFaces > handMaxFace) return -1;
    const real reach = armReach * face.height;
    if (d > reach) return -1;
    // Below the top of the head: the box's top less the forehead.
    if (r.v < face.v - 0.75f * face.height) return -1;
    const real sizeCost = handSizeCost(part, r, place);
    if (sizeCost < 0) return -1;
    // Near where it was last seen, the reach growing while it is away, or
    // on its own side of the face.
    const real near = std::fmin(reach, face.height * (1.2f + 0.06f * place.lostFrames[part]));
    const real nearCost = nearLastSeen(part, r, place, near);
    const int onSide = part == 1 ? r.u > face.u : r.u < face.u;
    if (nearCost >= 1 && !onSide) return -1;
    const real bodyCost = nearCost >= 1 ? d / reach : 0;
    return 2 - nearCost - sizeCost - bodyCost;
}

real PartSearch::score(int part, const PartRegion& r, const PartPlace& place) {
    if (r.count <= place.minPixels) return -1;
    if (fill(r.count, r.suu, r.svv, r.suv, place.step) < minFill) return -1;
    const real round = roundness(r.suu, r.svv, r.suv);
    if (place.face.known && place.face.width > 0 && place.face.height > 0)
        return scoreByFace(part, r, place, round);
    const real w = static_cast<real>(place.width);
    const real h = static_cast<real>(place.height);

    if (part == 0) {
        // Sizes and places in units of the head itself: anything from a
        // head 3 m away to one half a metre away, round, with room below
        // it for a neck (its centre at least two head heights, four
        // standard deviations, above the picture's bottom).
        if (r.count < headPixels(headMinHeight, place.step)) return -1;
        if (r.count > headPixels(headMaxShare * h, place.step)) return -1;
        if (round < headMinRoundness) return -1;
        if (fill(r.count, r.suu, r.svv, r.suv, place.step) < headMinFill) return -1;
        if (r.v + 4 * std::sqrt(r.svv) > h) return -1;
        if (place.size[0] > 0) {
            const real ratio = r.count / place.size[0];
            if (ratio < 0.3f || ratio > 3.0f) return -1;
        }
        if (place.seen[0]) {
            const real d = std::hypot(r.u - place.lastU[0], r.v - place.lastV[0]);
            // A head comes back within a couple of its own heights of where
            // it was, the reach growing while it is away: a hand below it
            // is no head.
            const real height = 4 * std::sqrt(r.svv);
            if (d > height * (2 + 0.1f * place.lostFrames[0])) return -1;
            return 2 - d / w;
        }
        return 1 - r.v / h;
    }

    if (round < handMinRoundness) return -1;
    const real sizeCost = handSizeCost(part, r, place);
    if (sizeCost < 0) return -1;
    if (!handKnown(place) && place.size[0] > 0) {
        // Only the head to go by: a hand covers a twentieth of it up to
        // about twice as much (a hand near the camera, a forearm with it).
        const real ratio = r.count / place.size[0];
        if (ratio < 0.05f || ratio > 2.0f) return -1;
    }
    // Hands stay below the top of the head.
    if (place.headKnown && r.v < place.headV - 2 * place.headSdV) return -1;

    // Near where it was last seen (the reach grows while it is away, in
    // head heights when the head is known) or on its own side of the body:
    // the left hand on the image's right.
    real reach = std::fmin(0.5f * w, w * (0.2f + 0.01f * place.lostFrames[part]));
    if (place.headKnown) {
        const real head = 4 * place.headSdV;
        reach = std::fmin(armReach * head, head * (1.2f + 0.06f * place.lostFrames[part]));
    }
    const real nearCost = nearLastSeen(part, r, place, reach);
    const int onSide = place.headKnown && (part == 1 ? r.u > place.headU : r.u < place.headU);
    if (nearCost >= 1 && !onSide && place.headKnown) return -1;
    // A hand not seen before is looked for close to the body.
    real bodyCost = 0;
    if (nearCost >= 1 && place.headKnown)
        bodyCost = std::hypot(r.u - place.headU, r.v - place.headV) / w;
    return 2 - nearCost - sizeCost - bodyCost;
}
