// Person initialisation: seed grid, candidates, extremes, weighted k-means
// into three clusters, growing the parts afresh, head correction.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/RoomRules.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

void meanOf(Blob& b, real m[2]) {
    const qmVectorRef& mean = b.computeSpatial().mean;
    m[0] = mean[0];
    m[1] = mean[1];
}

// d / |d|; a vector shorter than 1e-5 becomes the unit vector along its
// largest component (the first on ties).
// Candidates the predicted-place assignment considers; a frame rarely
// holds more regions of skin colour.
const int kMaxCandidates = 24;
// A region with more of its pixels than this on the clutter is clutter.
const real kClutterShare = 0.5f;

void makeUnit(real d[2]) {
    const double len = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1]);
    if (len < 1e-5) {
        const int k = d[1] > d[0] ? 1 : 0;
        d[0] = k == 0 ? 1 : 0;
        d[1] = k == 1 ? 1 : 0;
        return;
    }
    d[0] = static_cast<real>(d[0] / len);
    d[1] = static_cast<real>(d[1] / len);
}

}  // namespace

void BlobMan::takePixels(Blob& b) {
    for (llPix p = pixelList.first(); p; p = pixelList.next(p))
        b.coordList.append(&pixelList.item(p)->coords);
    b.spatialFlag = 0;
    pixelList.clear();
}

int BlobMan::seedsInRoom(int seedOf[3], const vliYUVImageRef& yuv) {
    real m[2];
    for (int c = 0; c < cullBlobCount; ++c)
        candidateOnClutter[c] = clutterMap.share(blobList[cullBlobList[c]]) > kClutterShare;
    if (recentlyTracked()) {
        // Right after tracking was lost the parts take the three candidates
        // nearest their predicted places (the least sum of squared
        // distances); while a part has none within reach (hands still
        // touching) the initialisation waits for the next frame.
        real pred[3][2];
        predictPlaces(pred);
        real d2[3][kMaxCandidates];
        const int count = std::min(cullBlobCount, kMaxCandidates);
        const real reach = reachShare * static_cast<real>(imageWidth);
        for (int c = 0; c < count; ++c) {
            meanOf(blobList[cullBlobList[c]], m);
            // A region lying mostly on the clutter is out of every part's reach.
            for (int p = 0; p < 3; ++p)
                d2[p][c] = candidateOnClutter[c] ? 4 * reach * reach
                                                 : (m[0] - pred[p][0]) * (m[0] - pred[p][0]) +
                                                       (m[1] - pred[p][1]) * (m[1] - pred[p][1]);
        }
        real best = -1;
        int pick[3] = {-1, -1, -1};
        for (int a = 0; a < count; ++a)
            for (int b = 0; b < count; ++b) {
                if (b == a) continue;
                for (int c = 0; c < count; ++c) {
                    if (c == a || c == b) continue;
                    const real cost = d2[0][a] + d2[1][b] + d2[2][c];
                    if (best < 0 || cost < best) {
                        best = cost;
                        pick[0] = a;
                        pick[1] = b;
                        pick[2] = c;
                    }
                }
            }
        for (int p = 0; p < 3; ++p) {
            if (pick[p] < 0 || d2[p][pick[p]] > reach * reach) return 0;
            seedOf[p] = cullBlobList[pick[p]];
        }
        // After a long contact the hands' motion no longer tells which is
        // which; their colours, where they differ, do.
        if (framesSinceTracked > predictFrames &&
            handColours.swapped(blobList[seedOf[0]], blobList[seedOf[1]], blobList[seedOf[2]], yuv))
            std::swap(seedOf[1], seedOf[2]);
        return 1;
    }
    // A fresh start: the head is the largest candidate, and on each side of
    // it the hand is the candidate nearest the head, not the farthest, which
    // in a room is the clutter at the frame's edges. With no candidate on a
    // side (a hand out of view or in front of the face) the initialisation
    // waits.
    int head = -1;
    for (int c = 0; c < cullBlobCount; ++c) {
        const int k = cullBlobList[c];
        if (candidateOnClutter[c]) continue;
        if (head < 0 || blobList[k].coordList.nodeCount > blobList[head].coordList.nodeCount)
            head = k;
    }
    if (head < 0) return 0;
    real hm[2];
    meanOf(blobList[head], hm);
    real bestLeft = 0, bestRight = 0;
    int left = -1, right = -1;
    for (int c = 0; c < cullBlobCount; ++c) {
        const int k = cullBlobList[c];
        if (k == head || candidateOnClutter[c]) continue;
        meanOf(blobList[k], m);
        const real d = (m[0] - hm[0]) * (m[0] - hm[0]) + (m[1] - hm[1]) * (m[1] - hm[1]);
        if (m[0] >= hm[0] && (right < 0 || d < bestRight)) {
            bestRight = d;
            right = k;
        }
        if (m[0] < hm[0] && (left < 0 || d < bestLeft)) {
            bestLeft = d;
            left = k;
        }
    }
    if (left < 0 || right < 0) return 0;
    seedOf[0] = head;
    seedOf[1] = right;
    seedOf[2] = left;
    return 1;
}

int BlobMan::init(vliYUVImageRef& yuv) {
    if (verbose) std::cerr << "INIT:" << std::endl;

    Blob::stateImage.clear();
    Blob::cellImage.clear();
    pixelList.clear();
    Blob::prefetchSampledRows(yuv);
    // The coordinate pool holds one node per pixel. The parts are regrown
    // below anyway; emptying them now (and the seed regions once they are
    // clustered) keeps seed regions and parts together within the pool even
    // when flesh fills the frame.
    for (Blob* p : parts) emptyBlob(*p);

    const long totalFleshCount = growSeedRegions(yuv);
    if (verbose) std::cerr << "totalFleshCount= " << totalFleshCount << std::endl;

    personExists = totalFleshCount > existenceThresh ? 1 : 0;
    if (!personExists) return 1;

    collectCandidates();
    if (verbose) std::cerr << "\t" << cullBlobCount << " medium blobs" << std::endl;
    if (cullBlobCount < 3) return 1;

    int seedOf[3];
    if (!seedsByPlace(seedOf)) return 1;
    if (!room->chooseSeeds(seedOf, yuv)) return 1;

    real centres[3][2];
    partCentres(seedOf, centres);

    // The seed regions have done their work.
    for (int k = 0; k < blobCount; ++k) emptyBlob(blobList[k]);

    Blob::stateImage.clear();
    Blob::cellImage.clear();
    if (!growParts(centres, yuv)) return 1;
    if (room->correctsLowHead()) correctLowHead();
    return 0;
}

long BlobMan::growSeedRegions(vliYUVImageRef& yuv) {
    // A pixel joins at most one seed region, as the state images are not
    // cleared between seeds.
    long totalFleshCount = 0;
    for (int k = 0; k < blobCount; ++k) {
        emptyBlob(blobList[k]);
        if (Blob::expandWoohoo3(blobGrid[k], fleshClass, yuv, 0, nullptr, nullptr, nullptr,
                                pixelList) == 0) {
            totalFleshCount += pixelList.nodeCount;
            takePixels(blobList[k]);
        }
        pixelList.clear();
    }
    return totalFleshCount;
}

void BlobMan::collectCandidates() {
    // A negative minimum would admit empty regions, which have no mean:
    // such a setting counts as 0.
    const int minBlob = cullMinBlob > 0 ? cullMinBlob : 0;
    const int capacity = maxCullBlobs < cullBlobCapacity ? maxCullBlobs : cullBlobCapacity;
    cullBlobCount = 0;
    for (int k = 0; k < blobCount && cullBlobCount < capacity; ++k)
        if (blobList[k].coordList.nodeCount > minBlob) cullBlobList[cullBlobCount++] = k;
}

int BlobMan::seedsByPlace(int seedOf[3]) {
    // Extremes; ties keep the earlier candidate.
    int itop = cullBlobList[0];
    int ileft = itop;
    int iright = itop;
    real m[2];
    meanOf(blobList[itop], m);
    real top = m[1];
    real left = m[0];
    real right = m[0];
    for (int c = 1; c < cullBlobCount; ++c) {
        const int k = cullBlobList[c];
        meanOf(blobList[k], m);
        if (m[1] < top) {
            top = m[1];
            itop = k;
        }
        if (m[0] < left) {
            left = m[0];
            ileft = k;
        }
        if (m[0] > right) {
            right = m[0];
            iright = k;
        }
    }
    if (ileft == iright) {
        std::cerr << "init: uh-oh, left=right, abort" << std::endl;
        return 0;
    }

    int ihead = itop;
    if (itop == ileft || itop == iright) {
        ihead = cullBlobList[0];
        int best = 0;
        for (int c = 0; c < cullBlobCount; ++c) {
            const int k = cullBlobList[c];
            if (k == ileft || k == iright) continue;
            if (blobList[k].coordList.nodeCount > best) {
                best = blobList[k].coordList.nodeCount;
                ihead = k;
            }
        }
    }
    seedOf[0] = ihead;
    seedOf[1] = iright;
    seedOf[2] = ileft;
    return 1;
}

void BlobMan::partCentres(const int seedOf[3], real centres[3][2]) {
    if (room->seedsAreCentres()) {
        for (int p = 0; p < 3; ++p) meanOf(blobList[seedOf[p]], centres[p]);
        return;
    }
    // Weighted k-means over the candidates' centres: head, right-most and
    // left-most seed clusters 0, 1 and 2.
    kmeans.setSampleCount(cullBlobCount);
    for (int c = 0; c < cullBlobCount; ++c) {
        Blob& b = blobList[cullBlobList[c]];
        kmeans.setSample(c, b.computeSpatial().mean);
        kmeans.setSampleWeight(c, static_cast<real>(b.coordList.nodeCount));
    }
    for (int p = 0; p < 3; ++p) kmeans.setClusterMean(p, blobList[seedOf[p]].computeSpatial().mean);
    kmeans.cluster();
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2; ++k) centres[p][k] = kmeans.clusters[p][k];
}

int BlobMan::growParts(const real centres[3][2], vliYUVImageRef& yuv) {
    for (int p = 0; p < 3; ++p) {
        const real* centre = centres[p];
        if (!std::isfinite(centre[0]) || !std::isfinite(centre[1])) return 0;
        Coords seed(static_cast<int>(centre[0]), static_cast<int>(centre[1]));
        emptyBlob(*parts[p]);
        pixelList.clear();
        if (Blob::expandWoohoo3(seed, fleshClass, yuv, 0, nullptr, nullptr, nullptr, pixelList)) {
            pixelList.clear();
            return 0;
        }
        if (pixelList.nodeCount == 0) error("init", "whoops, no point count, no fail");
        takePixels(*parts[p]);
    }
    return 1;
}

void BlobMan::correctLowHead() {
    // A head found in the lower half with a hand steeply above it is a hand.
    real hd[2], lh[2], rh[2];
    meanOf(*parts[0], hd);
    meanOf(*parts[1], lh);
    meanOf(*parts[2], rh);
    if (hd[1] <= static_cast<real>(imageHeight / 2)) return;
    real hl[2] = {lh[0] - hd[0], lh[1] - hd[1]};
    real hr[2] = {rh[0] - hd[0], rh[1] - hd[1]};
    makeUnit(hl);
    makeUnit(hr);
    if (hl[1] < -0.7f || hr[1] < -0.7f) {
        alert("init", "head is bullshit (fixing)");
        const real x0 = hd[0], x1 = lh[0], x2 = rh[0];
        if ((x1 - x0) * (x1 - x0) < (x2 - x0) * (x2 - x0))
            std::swap(parts[0], parts[1]);
        else
            std::swap(parts[0], parts[2]);
    }
}
