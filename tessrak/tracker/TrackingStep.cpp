#include "tessrak/tracker/TrackingStep.h"

#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/FleshAdapter.h"
#include "tessrak/tracker/StillBackground.h"

const FrameResult& TrackingStep::run(vliYUVImageRef& image) {
    result_ = blobMan_.step(background_ ? background_->mask(image, blobMan_) : image);
    // The light is measured on the whole frame, the room too.
    result_.frame = &image;
    if (adapter_) adapter_->update(blobMan_, result_);
    return result_;
}

void TrackingStep::watch(const vliYUVImageRef& image) {
    if (background_) background_->watch(image);
}
