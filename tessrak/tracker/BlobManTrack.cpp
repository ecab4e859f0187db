// Frame tracking: the per-frame driver, cooperative regrowing of the three
// parts and the collision test.
#include "tessrak/tracker/Blob.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/PartGrowth.h"
#include "tessrak/tracker/PartMoments.h"
#include "tessrak/tracker/Pixel.h"
#include "tessrak/tracker/RoomRules.h"
#include "vlImage/vliYUVImageRef.h"

int BlobMan::process(vliYUVImageRef& image) {
    // Options are read afresh for each frame and the room rules chosen from them before any part
    // is touched, because init() and the tracking below call through room.
    opts = TrackerOptions::current();
    room = opts.room ? inRoom.get() : noRoom.get();
    // Losing the parts is not reported here: only InitialiseEveryFrame passes on a non-zero status
    // from init(), while the other modes return 0 and show the loss in mode and partValid.
    const int status = processParts(image);
    // What is published of the parts that go on (tracked, or just found).
    if (opts.subpixel && (opts.partial || mode != TrackerMode::Initialise))
        moments->refine(parts, image, fleshClass);
    return status;
}

const FrameResult& BlobMan::step(vliYUVImageRef& image) {
    // Read before process(), which may change mode; state below holds the mode afterwards.
    result.stateBefore = mode;
    result.status = process(image);
    result.processed = 1;
    // The result points at the caller's image, so that image must outlive any use of frame. The
    // next step() overwrites the same result.
    result.frame = &image;
    result.state = mode;
    result.options = opts;
    result.personExists = personExists;
    for (int i = 0; i < 3; ++i) {
        result.valid[i] = partValid[i];
        result.confidence[i] = confidence[i];
    }
    return result;
}

int BlobMan::processParts(vliYUVImageRef& image) {
    if (opts.partial) return processPartial(image);
    // Cleared first, so every path that loses the parts publishes none of them.
    for (int i = 0; i < 3; ++i) {
        partValid[i] = 0;
        confidence[i] = 0;
    }
    switch (mode) {
        case TrackerMode::Initialise:
            // Raised before init(), which reads it through predictPlaces(). Being non-zero, it
            // also stops noteMotion() from taking the jump across the gap as one frame's velocity.
            ++framesSinceTracked;
            mode = init(image) == 0 ? TrackerMode::Track : TrackerMode::Initialise;
            if (mode == TrackerMode::Track) {
                // This may reorder parts, so the confidences are rated only afterwards, under the
                // final labels.
                matchIdentities();
                rateParts(nullptr);
                for (int& v : partValid) v = 1;
            }
            return 0;
        case TrackerMode::Track:
            // The order matters: collide() divides by the pixel counts, which track() returning 0
            // guarantees are not zero. The 7 (binary 111) selects all three parts, and a single
            // one emptied by the clutter test restarts all three.
            if (track(image) != 0 || collide() != 0 || room->dropClutter(7)) {
                mode = TrackerMode::Initialise;
                return 0;
            }
            noteMotion();
            room->learnColours(image);
            rateParts(crashCount);
            for (int& v : partValid) v = 1;
            return 0;
        case TrackerMode::InitialiseEveryFrame:
            return initOnly(image);
        default:
            return 0;
    }
}

void BlobMan::restart() {
    mode = TrackerMode::Initialise;
    // The next noteMotion() then only records centres, deriving no velocity from a step across the
    // restart.
    motionKnown = 0;
    handColours.forget();
}

int BlobMan::track(vliYUVImageRef& image) {
    if (coopMode == 0) {
        alert("track", "whoops");
        return 1;
    }
    return trackCoop3(image);
}

int BlobMan::trackCoop3(vliYUVImageRef& image) {
    Blob::stateImage.clear();
    Blob::cellImage.clear();
    pixelList.clear();

    for (int i = 0; i < 3; ++i) {
        if (parts[i]->coordList.nodeCount == 0) {
            alert("trackCoop3", "empty blob in track!!!");
            return 1;
        }
        if (growth->setClass(i, *parts[i])) {
            alert("trackCoop3", "singular class !!!!");
            return 1;
        }
    }

    for (int& c : crashCount) c = 0;

    // Every part grows from its previous centre; the classes stay those of
    // the previous frame throughout, as they were taken before any emptying.
    // Each accepted pixel goes straight to its owner. Their moments are
    // summed on the way, in list order.
    llSingleP<Coords>* owners[3];
    Blob::Moments moments[3];
    for (int i = 0; i < 3; ++i) {
        // Class i is part i here, so crashCount needs no mapping such as trackPartial() keeps in
        // active.
        emptyBlob(*parts[i]);
        owners[i] = &parts[i]->coordList;
    }
    growth->grow(image, 3, crashCount, owners, moments);
    for (int i = 0; i < 3; ++i)
        if (parts[i]->coordList.nodeCount > 0) parts[i]->setSpatial(moments[i]);

    for (Blob* part : parts)
        if (part->coordList.nodeCount == 0) return 1;
    return 0;
}

// Compares each part's contested share with crashRatio: 30 contested pixels against 120 held give
// 0.25. A share equal to the limit still passes.
int BlobMan::collide() {
    for (int i = 0; i < 3; ++i) {
        const float n = static_cast<float>(parts[i]->coordList.nodeCount);
        if (static_cast<float>(crashCount[i]) / n > crashRatio) return 1;
    }
    return 0;
}
