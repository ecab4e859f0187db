#pragma once
// One frame through the tracker, as the server, the benchmarks and the tests
// run it: the blob manager's step (on the frame with the still room painted
// out, with a background), then (with an adapter) the flesh model's update
// from what the step tracked, on the frame as it came.
#include "tessrak/tracker/FrameResult.h"

class BlobMan;
class FleshAdapter;
class StillBackground;
class vliYUVImageRef;

class TrackingStep {
  public:
    // adapter may be null: the flesh model stays as it is; background may
    // be null: every pixel of the frame is the tracker's.
    explicit TrackingStep(BlobMan& blobMan, FleshAdapter* adapter = nullptr,
                          StillBackground* background = nullptr)
        : blobMan_(blobMan), adapter_(adapter), background_(background) {}

    const FrameResult& run(vliYUVImageRef& image);
    // A frame in which nobody is tracked: the background learns from it.
    void watch(const vliYUVImageRef& image);

  private:
    BlobMan& blobMan_;
    FleshAdapter* adapter_;
    StillBackground* background_;
    FrameResult result_;
};
