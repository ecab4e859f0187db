#pragma once
// Synthetic UYVY frames for tests and benchmarks of the blob tracker: a
// background colour with flesh-coloured regions painted where a test wants
// them, plus a colour model to classify them with.
//
// Chroma is shared by the two pixels of a pair (columns 2k, 2k+1), so
// regions whose columns start and end on pair boundaries keep clean
// colours; setLuma() changes one pixel only and is the way to place single
// pixels at a chosen colour distance.
#include <vector>

#include "qmStatistics/qmGaussianInv.h"
#include "vlImage/vliYUVImageRef.h"
#include "vlImage/vliYUVPixel.h"

namespace tl {

class FrameMaker {
  public:
    // Flesh and background far apart under fleshModel() (squared distance
    // in the thousands).
    static vliYUVPixel flesh() { return vliYUVPixel(150, 110, 160); }
    static vliYUVPixel background() { return vliYUVPixel(60, 128, 128); }

    // A w x h frame filled with background().
    FrameMaker(int w, int h);
    FrameMaker(const FrameMaker&) = delete;
    FrameMaker& operator=(const FrameMaker&) = delete;

    vliYUVImageRef& image() { return image_; }
    int width() const { return image_.width; }
    int height() const { return image_.getHeight(); }

    void fill(const vliYUVPixel& c);
    // Clipped against the frame.
    void setPixel(int u, int v, const vliYUVPixel& c);
    void setLuma(int u, int v, unsigned char y);
    void fillRect(int u0, int v0, int w, int h, const vliYUVPixel& c);
    // The pixels whose centres lie in the ellipse with centre (uc, vc) and
    // half axes ru, rv.
    void fillEllipse(double uc, double vc, double ru, double rv, const vliYUVPixel& c);

  private:
    std::vector<unsigned char> bytes_;
    vliYUVImageRef image_;
};

// Makes g the colour class with mean c and inverse covariance
// identity / sigma^2: the squared distance of a pixel is the sum of its
// squared byte differences from c, divided by sigma^2. The default mean is
// the flesh colour of the frames.
void setColourModel(qmGaussianInv& g, const vliYUVPixel& c = FrameMaker::flesh(), real sigma = 1);

}  // namespace tl
