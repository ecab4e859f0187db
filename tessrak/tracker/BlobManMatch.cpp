// Identities through contact: a re-initialisation labels the parts by their
// places in one frame (head on top, left hand on the image's right), which is
// wrong once the hands have crossed or a hand has passed the face. Right after
// tracking was lost, each part's place is predicted from where it was last
// tracked and how it moved, and the new parts take the identities that fit
// those predictions best.
#include <algorithm>

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/RoomRules.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// Weight of a tracked frame in the hands' remembered chroma.
const real kColourRate = 0.1f;
// Hands whose remembered chroma differs by less (code values) are told
// apart by motion alone.
const real kHandsApartInChroma = 1.0f;

const int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

}  // namespace

void BlobMan::noteMotion() {
    for (int i = 0; i < 3; ++i) {
        // A part being searched for keeps where it was last tracked.
        if (parts[i]->coordList.nodeCount == 0) continue;
        const qmVectorRef& m = parts[i]->computeSpatial().mean;
        for (int k = 0; k < 2; ++k) {
            // Only a step from the frame just before counts as motion; a
            // re-initialisation after a gap keeps the velocity from before.
            // v = (v + (x - x_last)) / 2
            if (motionKnown && framesSinceTracked == 0)
                velocity[i][k] = 0.5f * (velocity[i][k] + (m[k] - lastCentre[i][k]));
            lastCentre[i][k] = m[k];
        }
    }
    framesSinceTracked = 0;
    motionKnown = 1;
}

void BlobMan::chromaOf(Blob& b, const vliYUVImageRef& image, real c[2]) {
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

void BlobMan::noteColours(const vliYUVImageRef& image) {
    real c[3][2];
    for (int i = 0; i < 3; ++i) {
        if (parts[i]->coordList.nodeCount == 0) return;
        chromaOf(*parts[i], image, c[i]);
    }
    // h_i = h_i + kColourRate ((c_i - c_head) - h_i), the first frame taken whole
    const real w = coloursKnown ? kColourRate : 1;
    for (int i = 1; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            handChroma[i][k] += w * ((c[i][k] - c[0][k]) - handChroma[i][k]);
    coloursKnown = 1;
}

int BlobMan::handsSwappedByColour(Blob& head, Blob& left, Blob& right,
                                  const vliYUVImageRef& image) const {
    if (!coloursKnown) return 0;
    const real du = handChroma[1][0] - handChroma[2][0];
    const real dv = handChroma[1][1] - handChroma[2][1];
    if (du * du + dv * dv < kHandsApartInChroma * kHandsApartInChroma) return 0;
    real c[3][2];
    chromaOf(head, image, c[0]);
    chromaOf(left, image, c[1]);
    chromaOf(right, image, c[2]);
    auto miss = [&](int part, int hand) {
        return chromaMiss(hand, c[part][0] - c[0][0], c[part][1] - c[0][1]);
    };
    return miss(1, 2) + miss(2, 1) < miss(1, 1) + miss(2, 2);
}

real BlobMan::chromaMiss(int hand, real ru, real rv) const {
    const real eu = ru - handChroma[hand][0], ev = rv - handChroma[hand][1];
    return eu * eu + ev * ev;
}

void BlobMan::predictPlaces(real predicted[3][2]) const {
    const real ahead = static_cast<real>(std::min(framesSinceTracked, predictFrames));
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            // x_pred = x_last + v min(n, predictFrames)
            predicted[i][k] = lastCentre[i][k] + velocity[i][k] * ahead;
}

void BlobMan::matchIdentities() {
    if (!recentlyTracked()) {
        // A fresh start: the places alone label the parts, and motion is
        // learnt anew.
        for (auto& v : velocity) v[0] = v[1] = 0;
        coloursKnown = 0;
        noteMotion();
        return;
    }
    if (room->seedsKeepIdentities()) {
        noteMotion();
        return;
    }
    real predicted[3][2];
    predictPlaces(predicted);
    real found[3][2];
    for (int i = 0; i < 3; ++i) {
        const qmVectorRef& m = parts[i]->computeSpatial().mean;
        for (int k = 0; k < 2; ++k) found[i][k] = m[k];
    }
    // The head is never the lowest of the three parts after a contact,
    // whatever the distances say; the initialisation's own head test has
    // already settled a head with both hands above it.
    int lowest = 0;
    for (int j = 1; j < 3; ++j)
        if (found[j][1] > found[lowest][1]) lowest = j;

    int best = 0;
    real bestCost = 0;
    for (int p = 0; p < 6; ++p) {
        const int* perm = kPermutations[p];
        if (p != 0 && perm[0] != 0 && perm[0] == lowest) continue;
        real cost = 0;
        for (int i = 0; i < 3; ++i) {
            const real du = predicted[i][0] - found[perm[i]][0];
            const real dv = predicted[i][1] - found[perm[i]][1];
            cost += du * du + dv * dv;
        }
        // Ties keep the initialisation's labels (the first permutation).
        if (p == 0 || cost < bestCost) {
            best = p;
            bestCost = cost;
        }
    }
    Blob* found3[3] = {parts[0], parts[1], parts[2]};
    for (int i = 0; i < 3; ++i) parts[i] = found3[kPermutations[best][i]];
    noteMotion();
}
