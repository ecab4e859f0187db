/*
 * Holds each part's last spatial Gaussian with its inverse, set by setClass, and grows the parts
 * one after another through Blob::expandWoohoo3.
 */
#include "tessrak/tracker/PartGrowth.h"

#include "qmStatistics/qmStatistics.h"
#include "tessrak/tracker/BlobMan.h"
#include "tessrak/tracker/Coords.h"
#include "tessrak/tracker/Pixel.h"
#include "vlImage/vliYUVImageRef.h"

int PartGrowth::setClass(int k, Blob& part) {
    space_[k].set(part.computeSpatial());
    invSpace_[k].set(space_[k].mean.getLength());
    invSpaceRef_[k].set(invSpace_[k]);
    return qmStatistics::invert(space_[k], invSpaceRef_[k]) != 0;
}

Coords PartGrowth::seed(int k) const {
    // The casts drop the fraction: a mean of (41.8, 30.2) seeds at pixel (41, 30).
    return Coords(static_cast<int>(space_[k].mean[0]), static_cast<int>(space_[k].mean[1]));
}

void PartGrowth::grow(vliYUVImageRef& image, int n, int* crash, llSingleP<Coords>* const* owners,
                      Blob::Moments* moments) {
    for (int k = 0; k < n; ++k) {
        Coords from = seed(k);
        // Each call is handed all n inverses, so parts not yet grown already count when a pixel is
        // classified; setClass must therefore have run for every k below n.
        Blob::expandWoohoo3(from, BlobMan::fleshClass, image, n, invSpaceRef_, dist2_, crash,
                            owners, moments);
    }
}

void PartGrowth::grow(vliYUVImageRef& image, int n, int* crash, llSingleP<Pixel>& list) {
    for (int k = 0; k < n; ++k) {
        Coords from = seed(k);
        Blob::expandWoohoo3(from, BlobMan::fleshClass, image, n, invSpaceRef_, dist2_, crash, list);
    }
}
