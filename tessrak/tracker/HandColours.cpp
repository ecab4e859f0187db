#include "tessrak/tracker/HandColours.h"

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/Coords.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// Weight of a tracked frame in the hands' remembered chroma.
const real kColourRate = 0.1f;
// Hands whose remembered chroma differs by less (code values) are told
// apart by motion alone.
const real kHandsApartInChroma = 1.0f;

}  // namespace

void HandColours::chromaOf(Blob& b, const vliYUVImageRef& image, real c[2]) {
    // At most about 64 of the region's pixels, spread over it.
    const int stride = b.coordList.nodeCount / 64 + 1;
    double u = 0, v = 0;
    long n = 0, k = 0;
    for (auto p = b.coordList.first(); p; p = b.coordList.next(p), ++k) {
        if (k % stride) continue;
        const Coords* q = b.coordList.item(p);
        const int i = q->v * image.width + q->u;
        u += image.getU(i);
        v += image.getV(i);
        ++n;
    }
    c[0] = static_cast<real>(n ? u / n : 0);
    c[1] = static_cast<real>(n ? v / n : 0);
}

void HandColours::note(Blob* const parts[3], const vliYUVImageRef& image) {
    real c[3][2];
    for (int i = 0; i < 3; ++i) {
        if (parts[i]->coordList.nodeCount == 0) return;
        chromaOf(*parts[i], image, c[i]);
    }
    // h_i = h_i + kColourRate ((c_i - c_head) - h_i), the first frame taken whole
    const real w = known_ ? kColourRate : 1;
    for (int i = 1; i < 3; ++i)
        for (int k = 0; k < 2; ++k) chroma_[i][k] += w * ((c[i][k] - c[0][k]) - chroma_[i][k]);
    known_ = 1;
}

int HandColours::swapped(Blob& head, Blob& left, Blob& right, const vliYUVImageRef& image) const {
    if (!known_) return 0;
    const real du = chroma_[1][0] - chroma_[2][0];
    const real dv = chroma_[1][1] - chroma_[2][1];
    if (du * du + dv * dv < kHandsApartInChroma * kHandsApartInChroma) return 0;
    real c[3][2];
    chromaOf(head, image, c[0]);
    chromaOf(left, image, c[1]);
    chromaOf(right, image, c[2]);
    auto missOf = [&](int part, int hand) {
        return miss(hand, c[part][0] - c[0][0], c[part][1] - c[0][1]);
    };
    return missOf(1, 2) + missOf(2, 1) < missOf(1, 1) + missOf(2, 2);
}

real HandColours::miss(int hand, real ru, real rv) const {
    const real eu = ru - chroma_[hand][0], ev = rv - chroma_[hand][1];
    return eu * eu + ev * ev;
}
