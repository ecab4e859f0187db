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
        handColours.forget();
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
