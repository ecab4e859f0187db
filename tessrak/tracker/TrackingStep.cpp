/*
 * Steps the blob manager first, because the flesh update needs that same frame's result.
 */
#include "tessrak/tracker/TrackingStep.h"

#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"

const FrameResult& TrackingStep::run(vliYUVImageRef& image) {
    const FrameResult& result = blobMan_.step(image);
    if (adapter_) adapter_->update(blobMan_, result);
    return result;
}
