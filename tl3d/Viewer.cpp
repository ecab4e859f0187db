#include "tl3d/Viewer.h"

std::unique_ptr<Viewer> Viewer::create(const StereoRig&, std::string& why) {
    why = "--view: this build of tl3d has no 3-D window";
    return nullptr;
}
