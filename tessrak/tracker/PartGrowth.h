#pragma once
// One frame's growth of the tracked parts, shared by the whole-person and
// the per-part drivers: each part grows from its last centre with its last
// spatial Gaussian as its class, and a pixel two parts reach goes to the
// nearer (Pixel::classify), counted as contested when they are close.
// The classes and their inverses are sized on first use and reused, so a
// growth allocates nothing.
#include "qmStatistics/qmGaussianInv.h"
#include "qmStatistics/qmGaussianRef.h"
#include "tessrak/tracker/Blob.h"

class vliYUVImageRef;

class PartGrowth {
  public:
    // Takes the part's spatial Gaussian of the last frame as class k (0 .. 2).
    // 1 when it cannot be inverted (a part squeezed onto a line).
    int setClass(int k, Blob& part);
    const qmGaussianRef& space(int k) const { return space_[k]; }
    const qmGaussianInvRef& inverse(int k) const { return invSpaceRef_[k]; }

    // Grows classes 0 .. n-1 from their centres, in that order; crash[k]
    // counts the pixels class k contested. Each accepted pixel goes straight
    // to owners[k], its moments summed on the way.
    void grow(vliYUVImageRef& image, int n, int* crash, llSingleP<Coords>* const* owners,
              Blob::Moments* moments);
    // The same, the accepted pixels (with their class) appended to list.
    void grow(vliYUVImageRef& image, int n, int* crash, llSingleP<Pixel>& list);

  private:
    Coords seed(int k) const;

    qmGaussianRef space_[3];
    qmGaussianInv invSpace_[3];
    qmGaussianInvRef invSpaceRef_[3];
    real dist2_[3] = {0, 0, 0};
};
