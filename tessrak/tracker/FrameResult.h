#pragma once
// What one tracking step made of a frame: everything the published record,
// the flesh adapter and the frame loop need, so none of them rebuilds it
// from the blob manager's internals. Parts: 0 head, 1 left hand, 2 right
// hand; the parts' Gaussians stay with the manager (getBlobMean_Pics).
#include "tessrak/tracker/TrackerOptions.h"

class vliYUVImageRef;

struct FrameResult {
    // 0 for a frame that was not processed (-noproc): nothing else is set.
    int processed = 0;
    // The frame the parts were grown in.
    const vliYUVImageRef* frame = nullptr;
    // BlobMan::process's status.
    int status = 0;
    // The manager's mode before and after the frame (TrackerMode).
    int stateBefore = TrackerMode::Initialise;
    int state = TrackerMode::Initialise;
    // Per part: a result to publish, and how much it deserves to be believed.
    int valid[3] = {0, 0, 0};
    float confidence[3] = {0, 0, 0};
    int personExists = 0;
    // The options the frame was tracked with.
    TrackerOptions options;

    // A tracking step, tracked before and after it: the frames the flesh
    // model may learn from.
    bool tracked() const {
        return stateBefore == TrackerMode::Track && state == TrackerMode::Track;
    }
    // Whether the frame publishes parts: processed, not back in
    // initialisation and without failure; with -partial, only while a part
    // is valid.
    bool hasResult() const {
        if (!processed || state == TrackerMode::Initialise || status != 0) return false;
        if (!options.partial) return true;
        return valid[0] || valid[1] || valid[2];
    }
};
