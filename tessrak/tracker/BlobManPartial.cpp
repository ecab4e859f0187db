// Each part on its own: a part that is lost (left the view, shrank to
// nothing, or spread over what cannot be it) is given up and searched for in
// every frame among the flesh regions the tracked parts leave, while the
// others go on being tracked and published. An initialisation takes the
// three parts when it finds them, else a head and what it finds of the
// hands; where no region forms a head nobody is there.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmGaussianRef.h"
#include "qmStatistics/qmStatistics.h"
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/PartConfidence.h"
#include "tessrak/tracker/PartGrowth.h"
#include "tessrak/tracker/PartSearch.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/RoomRules.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

// A part holds one pixel in step x step: the grower's sampling.
int sampleStep() { return Blob::subWoohoo > 0 ? Blob::subWoohoo : 1; }

// A part's pixels and moments as a region, to measure it like one.
void regionOf(Blob& b, PartRegion& r) {
    const qmGaussianRef& g = b.computeSpatial();
    r.count = b.coordList.nodeCount;
    r.u = g.mean[0];
    r.v = g.mean[1];
    r.suu = g.covariance(0, 0);
    r.svv = g.covariance(1, 1);
    r.suv = g.covariance(0, 1);
}

void report(const char* what, const PartRegion& r, const PartPlace& place) {
    std::cerr << "partial: " << what << " pixels " << r.count << " at " << r.u << " " << r.v
              << " roundness " << PartSearch::roundness(r.suu, r.svv, r.suv) << " fill "
              << PartSearch::fill(r.count, r.suu, r.svv, r.suv, place.step) << " score "
              << PartSearch::score(0, r, place) << std::endl;
}

// Whether c lies further than gate2 (squared standard deviations) from the
// part whose spatial Gaussian is g, with inverse inv.
bool outsideGate(const Coords& c, const qmGaussianRef& g, const qmGaussianInvRef& inv, real gate2) {
    const real du = c.u - g.mean[0], dv = c.v - g.mean[1];
    const qmMatrixRef& a = inv.invCovariance;
    return du * (a(0, 0) * du + 2 * a(0, 1) * dv) + a(1, 1) * dv * dv > gate2;
}

}  // namespace

int BlobMan::processPartial(vliYUVImageRef& image) {
    if (mode == TrackerMode::InitialiseEveryFrame) return initOnly(image);
    if (mode == TrackerMode::Initialise) {
        ++framesSinceTracked;
        initPartial(image);
    } else {
        trackPartial(image);
        if (mode == TrackerMode::Track) noteMotion();
        // The hands' colours are learnt while all three are tracked apart.
        if (mode == TrackerMode::Track && tracked[0] && tracked[1] && tracked[2])
            room->learnColours(image);
    }
    notePartial();
    return 0;
}

int BlobMan::initOnly(vliYUVImageRef& image) {
    const int status = init(image);
    if (status == 0) rateParts(nullptr);
    for (int i = 0; i < 3; ++i) {
        partValid[i] = status == 0;
        if (status != 0) confidence[i] = 0;
    }
    return status;
}

void BlobMan::dropPart(int part) {
    if (rating->recentSize[part] > 0) lostSize[part] = rating->recentSize[part];
    tracked[part] = 0;
    justLost = 1;
    emptyBlob(*parts[part]);
    rating->reset(part);
}

void BlobMan::takeRegion(int part, PartRegion& r) {
    Blob& b = *parts[part];
    emptyBlob(b);
    for (llPix p = r.pixels.first(); p; p = r.pixels.next(p))
        b.coordList.append(&r.pixels.item(p)->coords);
    b.spatialFlag = 0;
    r.taken = 1;
    tracked[part] = 1;
    // Its size before it was lost says little about how much of it shows
    // now (a hand comes back in across the picture's edge), but a region
    // more than four times that size is something else.
    rating->reset(part);
    if (room->sizesOnReturn() && lostSize[part] > 0)
        rating->recentSize[part] = std::fmin(static_cast<real>(r.count), 2 * lostSize[part]);
}

int BlobMan::leastPart() const {
    const int plain = cullMinBlob > 0 ? cullMinBlob : 0;
    if (!face.known) return plain;
    // The hands of a person far away are a few pixels: the least part is
    // a share of their face.
    const int byFace = static_cast<int>(minPartFace * PartSearch::facePixels(face, sampleStep()));
    return std::max(std::min(minPartFloor, plain), std::min(plain, byFace));
}

void BlobMan::placeOf(PartPlace& place, int withHistory) {
    place = PartPlace();
    place.width = imageWidth;
    place.height = imageHeight;
    place.step = sampleStep();
    place.minPixels = leastPart();
    place.face = face;
    place.others = otherFaces;
    if (tracked[0]) {
        const qmGaussianRef& g = parts[0]->computeSpatial();
        place.headKnown = 1;
        place.headU = g.mean[0];
        place.headV = g.mean[1];
        place.headSdU = std::sqrt(std::fmax(g.covariance(0, 0), 0.0f));
        place.headSdV = std::sqrt(std::fmax(g.covariance(1, 1), 0.0f));
    }
    // A part just taken up has no recent size yet: its size now stands in.
    for (int i = 0; i < 3; ++i) {
        place.size[i] = rating->recentSize[i];
        if (tracked[i] && place.size[i] <= 0)
            place.size[i] = static_cast<real>(parts[i]->coordList.nodeCount);
        // A lost part comes back at about the size it left.
        if (room->sizesOnReturn() && !tracked[i] && withHistory) place.size[i] = lostSize[i];
        if (!withHistory || !seen[i]) continue;
        place.seen[i] = 1;
        place.lastU[i] = seenAt[i][0];
        place.lastV[i] = seenAt[i][1];
        place.lostFrames[i] = lostFrames[i];
    }
}

void BlobMan::initPartial(vliYUVImageRef& image) {
    for (int i = 0; i < 3; ++i) tracked[i] = partValid[i] = 0;
    const int recent = recentlyTracked();
    if (!recent) {
        rating->reset();
        for (real& s : lostSize) s = 0;
    }
    if (init(image) == 0) {
        // The three regions found: believed when the head is one.
        PartPlace place;
        placeOf(place, 0);
        PartRegion r;
        regionOf(*parts[0], r);
        if (verbose) report("three-part head", r, place);
        if (PartSearch::score(0, r, place) >= 0) {
            matchIdentities();
            // The hands must be where hands of that head can be.
            rating->reset();
            tracked[0] = 1;
            placeOf(place, recent);
            for (int i = 1; i < 3; ++i) {
                PartRegion h;
                regionOf(*parts[i], h);
                if (PartSearch::score(i, h, place) >= 0)
                    tracked[i] = 1;
                else
                    dropPart(i);
            }
            mode = TrackerMode::Track;
            rateParts(nullptr);
            publishParts();
            return;
        }
    }
    // Little flesh in all can still be a person far away: the regions
    // decide whether any forms a head.
    initFromRegions(image);
}

void BlobMan::initFromRegions(vliYUVImageRef& image) {
    const int recent = recentlyTracked();
    for (int i = 0; i < 3; ++i) dropPart(i);
    Blob::stateImage.clear();
    Blob::cellImage.clear();
    search->collect(image, fleshClass, blobGrid.get(), blobCount, leastPart());
    PartPlace place;
    placeOf(place, recent);

    int head = -1;
    real best = -1;
    for (int k = 0; k < search->count(); ++k) {
        const real s = PartSearch::score(0, search->region(k), place);
        if (s >= 0 && s > best) {
            best = s;
            head = k;
        }
    }
    if (head < 0) {
        // Flesh, but nothing that forms a head: nobody is there.
        search->release();
        publishParts();
        return;
    }
    if (verbose) report("region head", search->region(head), place);
    takeRegion(0, search->region(head));
    searchLost(image);
    mode = TrackerMode::Track;
    // A fresh start learns motion anew from here.
    if (!recent)
        for (auto& v : velocity) v[0] = v[1] = 0;
    noteMotion();
    rateParts(nullptr);
    publishParts();
}

void BlobMan::searchLost(vliYUVImageRef& image) {
    // Regions are already collected by an initialisation; tracking collects
    // them from what its growing left.
    const int afterInit = search->count() != 0;
    const int wasTracked[3] = {tracked[0], tracked[1], tracked[2]};
    if (!afterInit) search->collect(image, fleshClass, blobGrid.get(), blobCount, leastPart());
    // What is in view as a part goes is the room: the part comes back as a
    // new region. An initialisation's own regions can still be parts, then
    // and later: a hand that a start did not take (not yet solid, or not
    // yet of a hand's size against the head) is taken up where it stays.
    if (justLost && !afterInit) search->rememberBackground();
    for (int k = 0; k < search->count(); ++k) room->dropClutter(search->region(k));
    PartPlace place;
    placeOf(place, 1);
    if (swapLostHand(place)) placeOf(place, 1);
    for (;;) {
        // The best fitting pair of a lost part and a free region first.
        int bestPart = -1, bestRegion = -1;
        real best = -1;
        for (int i = 0; i < 3; ++i) {
            if (tracked[i]) continue;
            for (int k = 0; k < search->count(); ++k) {
                PartRegion& r = search->region(k);
                if (r.taken) continue;
                const real s = PartSearch::score(i, r, place);
                if (s >= 0 && s > best && !search->isBackground(r)) {
                    best = s;
                    bestPart = i;
                    bestRegion = k;
                }
            }
        }
        if (bestPart < 0) break;
        takeRegion(bestPart, search->region(bestRegion));
        placeOf(place, 1);
    }
    // A hand taken up while the other is tracked (they touched and came
    // apart, one having been followed through the contact), or both taken
    // up together: their colours name them, as their places cannot.
    if (tracked[0] && tracked[1] && tracked[2] && !(wasTracked[1] && wasTracked[2]) &&
        room->handsSwapped(*parts[0], *parts[1], *parts[2], image))
        std::swap(parts[1], parts[2]);
    justLost = 0;
    search->release();
}

int BlobMan::swapLostHand(const PartPlace& place) {
    if (tracked[1] == tracked[2] || !place.face.known) return 0;
    const int kept = tracked[1] ? 1 : 2, lost = 3 - kept;
    // The left hand is on the picture's right of the face.
    const auto onSideOf = [&](int hand, real u) {
        return hand == 1 ? u > place.face.u : u < place.face.u;
    };
    if (!onSideOf(lost, parts[kept]->computeSpatial().mean[0])) return 0;
    for (int k = 0; k < search->count(); ++k) {
        PartRegion& r = search->region(k);
        if (r.taken || search->isBackground(r)) continue;
        if (onSideOf(kept, r.u) && PartSearch::score(lost, r, place) < 0 &&
            PartSearch::score(kept, r, place) >= 0) {
            swapHands();
            return 1;
        }
    }
    return 0;
}

void BlobMan::swapHands() {
    std::swap(parts[1], parts[2]);
    std::swap(tracked[1], tracked[2]);
    std::swap(seen[1], seen[2]);
    std::swap(seenAt[1], seenAt[2]);
    std::swap(lostFrames[1], lostFrames[2]);
    std::swap(lostSize[1], lostSize[2]);
    std::swap(confidence[1], confidence[2]);
    std::swap(partValid[1], partValid[2]);
    std::swap(crashCount[1], crashCount[2]);
    std::swap(lastCentre[1], lastCentre[2]);
    std::swap(velocity[1], velocity[2]);
    std::swap(rating->recentSize[1], rating->recentSize[2]);
}

void BlobMan::trackPartial(vliYUVImageRef& image) {
    Blob::stateImage.clear();
    Blob::cellImage.clear();
    pixelList.clear();
    search->release();

    int active[3];
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        partValid[i] = 0;
        if (!tracked[i] || parts[i]->coordList.nodeCount == 0) {
            tracked[i] = 0;
            continue;
        }
        // A part squeezed onto a line (at the frame's edge) is lost, not
        // the whole person.
        if (growth->setClass(n, *parts[i])) {
            dropPart(i);
            continue;
        }
        active[n++] = i;
    }

    int crash[3] = {0, 0, 0};
    growth->grow(image, n, crash, pixelList);
    for (int k = 0; k < n; ++k) emptyBlob(*parts[active[k]]);
    const real gate2 = room->pixelGate();
    for (llPix p = pixelList.first(); p; p = pixelList.next(p)) {
        Pixel* pixel = pixelList.item(p);
        const int k = pixel->whichClass;
        if (k < 0 || k >= n) error("trackPartial", "null class assignment");
        // Flesh of the room that the growth reached through the part is not
        // the part: a pixel far outside where the part was is left out.
        if (gate2 > 0 && outsideGate(pixel->coords, growth->space(k), growth->inverse(k), gate2))
            continue;
        parts[active[k]]->coordList.append(&pixel->coords);
    }
    pixelList.clear();

    // Pixels contested between parts far apart are the room's flesh joining
    // them: they count against the parts' confidence, but they are no
    // contact.
    int contact[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            if (j != k && crash[k] > 0 && crash[j] > 0 &&
                room->contact(growth->space(k), growth->space(j)))
                contact[k] = 1;
    for (int i = 0; i < 3; ++i) crashCount[i] = 0;
    for (int k = 0; k < n; ++k) crashCount[active[k]] = crash[k];
    for (int k = 0; k < n; ++k) {
        const int i = active[k];
        if (parts[i]->coordList.nodeCount == 0) {
            dropPart(i);
            continue;
        }
        // Two parts in contact: the identities are settled by a
        // re-initialisation, as in three-part tracking.
        if (contact[k] &&
            static_cast<float>(crash[k]) / parts[i]->coordList.nodeCount > crashRatio) {
            mode = TrackerMode::Initialise;
            for (int j = 0; j < 3; ++j) confidence[j] = 0;
            return;
        }
    }

    if (tracked[0] && face.known) keepHeadOnFace();
    // A hand grown onto another face (a portrait, somebody behind) is lost.
    for (int i = 1; i < 3; ++i)
        if (tracked[i] && otherFaces.count) {
            const qmVectorRef& m = parts[i]->computeSpatial().mean;
            if (otherFaces.cover(m[0], m[1])) dropPart(i);
        }

    // In a room a part keeps no pixels on the clutter; one left on nothing
    // else is lost.
    const int emptied = room->dropClutter(tracked[0] | tracked[1] << 1 | tracked[2] << 2);
    for (int i = 0; i < 3; ++i)
        if (emptied & (1 << i)) dropPart(i);
    rateParts(crashCount);
    for (int i = 0; i < 3; ++i)
        if (tracked[i] && confidence[i] < lostConfidence) dropPart(i);
    if (!tracked[0] || !tracked[1] || !tracked[2]) {
        const int before = tracked[0] | tracked[1] << 1 | tracked[2] << 2;
        searchLost(image);
        // The parts just taken up are rated as they are now.
        rateParts(crashCount, ~before & 7);
    }
    publishParts();
    if (!tracked[0] && !tracked[1] && !tracked[2]) mode = TrackerMode::Initialise;
}

void BlobMan::keepHeadOnFace() {
    Blob& head = *parts[0];
    const qmGaussianRef& g = head.computeSpatial();
    // Where the face is now: the detector's box when it has just been seen,
    // else carried along with the head since then (hair, neck and a shirt
    // of the skin's colour pull the grown head off the face by about the
    // same each frame).
    if (face.u != faceSeen[0] || face.v != faceSeen[1] || face.width != faceSeen[2]) {
        faceSeen[0] = face.u, faceSeen[1] = face.v, faceSeen[2] = face.width;
        faceOffset[0] = face.u - g.mean[0];
        faceOffset[1] = face.v - g.mean[1];
    }
    FaceAnchor now = face;
    now.u = g.mean[0] + faceOffset[0];
    now.v = g.mean[1] + faceOffset[1];
    // The head is where its skin is on the face; it keeps every pixel it
    // grew, so that no other part takes them.
    Blob::Moments m;
    for (llPix p = head.coordList.first(); p; p = head.coordList.next(p)) {
        const Coords& c = *head.coordList.item(p);
        if (PartSearch::onFace(now, static_cast<real>(c.u), static_cast<real>(c.v),
                               PartSearch::faceMargin))
            m.add(c);
    }
    // Too little of it on the face: the box is not where the head is.
    if (m.count >= PartSearch::headMinFace * PartSearch::facePixels(now, sampleStep()))
        head.setSpatial(m);
}

void BlobMan::publishParts() {
    if (tracked[0] && tracked[1] && tracked[2]) search->forgetBackground();
    // A person is reported while any part of it is.
    personExists = 0;
    for (int i = 0; i < 3; ++i) {
        if (!tracked[i]) confidence[i] = 0;
        partValid[i] = tracked[i] && confidence[i] >= validConfidence;
        personExists |= partValid[i];
    }
}

void BlobMan::notePartial() {
    if (mode != 1) return;
    for (int i = 0; i < 3; ++i) {
        if (!tracked[i]) {
            ++lostFrames[i];
            continue;
        }
        const qmVectorRef& m = parts[i]->computeSpatial().mean;
        seenAt[i][0] = m[0];
        seenAt[i][1] = m[1];
        seen[i] = 1;
        lostFrames[i] = 0;
    }
}
