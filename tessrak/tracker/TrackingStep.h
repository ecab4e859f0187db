#pragma once
// One frame through the tracker, as the server, the benchmarks and the tests
// run it: the blob manager's step, then (with an adapter) the flesh model's
// update from what the step tracked.
#include "tessrak/tracker/FrameResult.h"

class BlobMan;
class FleshAdapter;
class vliYUVImageRef;

class TrackingStep {
  public:
    // adapter may be null: the flesh model stays as it is.
    explicit TrackingStep(BlobMan& blobMan, FleshAdapter* adapter = nullptr)
        : blobMan_(blobMan), adapter_(adapter) {}

    const FrameResult& run(vliYUVImageRef& image);

  private:
    BlobMan& blobMan_;
    FleshAdapter* adapter_;
};
