#pragma once
// The live 3-D window of tl3d --view: both cameras as frusta and the parts
// as ellipsoids, with the frame number and rate written over the view.
#include <memory>
#include <string>

#include "tl3d/Frame3d.h"
#include "tl3d/StereoRig.h"

class Viewer {
  public:
    virtual ~Viewer() = default;
    // A window for the rig; null with `why` when no window can be opened.
    static std::unique_ptr<Viewer> create(const StereoRig& rig, std::string& why);
    // Shows one frame pair's result; `pairs` counts the pairs so far.
    virtual void show(const Frame3d& frame, long pairs) = 0;
};
