#include "tessrak/tracker/PartConfidence.h"

#include <cmath>

#include "tessrak/tracker/PartSearch.h"

real PartConfidence::rate = 0.1f;
int PartConfidence::freshFrames = 15;

namespace {

// (x - lo) / (hi - lo) clamped to [0, 1].
real ramp(real x, real lo, real hi) {
    const real s = (x - lo) / (hi - lo);
    return s < 0 ? 0 : (s > 1 ? 1 : s);
}

// Whether the part is what it claims against the face: a head's centre
// within three quarters of the face box's size of its centre (in box units,
// the box's edge is at a half), nothing at one and a half; a hand up to
// twice the face's pixels, nothing at four times (a wall, not a hand).
real asClaimed(const PartConfidence::Evidence& e) {
    const FaceAnchor& f = e.face;
    if (!f.known || f.width <= 0 || f.height <= 0) return 1;
    if (e.part == 0) {
        if (f.age > PartConfidence::freshFrames) return 1;
        const real d = std::hypot((e.u - f.u) / f.width, (e.v - f.v) / f.height);
        return 1 - ramp(d, 0.75f, 1.5f);
    }
    const real faces = static_cast<real>(e.pixels) / PartSearch::facePixels(f, e.step);
    return 1 - ramp(faces, 2.0f, 4.0f);
}

}  // namespace

void PartConfidence::reset() {
    for (real& s : recentSize) s = 0;
}

real PartConfidence::of(const Evidence& e, real recent) {
    if (e.pixels <= 0) return 0;
    const real n = static_cast<real>(e.pixels);
    const real fill = ramp(PartSearch::fill(e.pixels, e.suu, e.svv, e.suv, e.step), 0.25f, 0.6f);
    const real shape = ramp(PartSearch::roundness(e.suu, e.svv, e.suv), 0.15f, 0.4f);
    // Absolute size: twice the least region size is enough.
    const real enough = ramp(n, 0, 2.0f * static_cast<real>(e.minPixels > 0 ? e.minPixels : 1));
    // Against the recent size: shrinking to a third of it, or growing to
    // four times, leaves nothing.
    real change = 1;
    if (recent > 0) {
        const real r = n / recent;
        change = r < 1 ? ramp(r, 0.3f, 0.75f) : ramp(4.0f - r, 0, 2.0f);
    }
    // Contested share: three times the collision ratio leaves nothing.
    const real contested = 1 - ramp(static_cast<real>(e.contested) / n, 0, 3.0f * e.crashRatio);
    return fill * shape * enough * change * contested * asClaimed(e);
}

real PartConfidence::update(int part, const Evidence& e) {
    real& recent = recentSize[part];
    const real c = of(e, recent);
    const real n = static_cast<real>(e.pixels);
    // s = s + rate (n - s)
    recent = recent > 0 ? recent + rate * (n - recent) : n;
    return c;
}
