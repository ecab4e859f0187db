/*
 * Paints synthetic frames into a byte buffer that the object owns and exposes through an image
 * reference pointing into it. Fills and shapes go through the image's pixel setter, while a luma
 * write touches a single byte and leaves the pair's chroma alone. Shapes are drawn pixel by pixel
 * with clipping, so they may hang over the edges.
 */
#include "testsupport/FrameMaker.h"

#include "DivozAdor/qmMatrix.h"
#include "DivozAdor/qmVector.h"

namespace tl {

// Whole pairs: an odd pixel count still gets the chroma of its last pair.
FrameMaker::FrameMaker(int w, int h)
    : bytes_((static_cast<size_t>(w) * h + 1) / 2 * 4), image_(w, h) {
    // bytes_ is never resized after this, so the pointer holds for the object's life.
    image_.data = bytes_.data();
    fill(background());
}

void FrameMaker::fill(const vliYUVPixel& c) {
    for (int i = 0; i < image_.pixelCount; ++i) image_.setPixel(i, c);
}

void FrameMaker::setPixel(int u, int v, const vliYUVPixel& c) {
    if (u < 0 || u >= width() || v < 0 || v >= height()) return;
    image_.setPixel(u, v, c);
}

void FrameMaker::setLuma(int u, int v, unsigned char y) {
    if (u < 0 || u >= width() || v < 0 || v >= height()) return;
    image_.data[vliYUVImageRef::yOffset(v * width() + u)] = y;
}

void FrameMaker::fillRect(int u0, int v0, int w, int h, const vliYUVPixel& c) {
    for (int v = v0; v < v0 + h; ++v)
        for (int u = u0; u < u0 + w; ++u) setPixel(u, v, c);
}

void FrameMaker::fillEllipse(double uc, double vc, double ru, double rv, const vliYUVPixel& c) {
    for (int v = 0; v < height(); ++v) {
        for (int u = 0; u < width(); ++u) {
            const double du = (u - uc) / ru;
            const double dv = (v - vc) / rv;
            if (du * du + dv * dv <= 1.0) setPixel(u, v, c);
        }
    }
}

void setColourModel(qmGaussianInv& g, const vliYUVPixel& c, real sigma) {
    const real mean[3] = {real(c.y), real(c.u), real(c.v)};
    qmMatrix inv(3, 3);
    // With sigma 2 the diagonal is 0.25: a luma 6 off the mean gives 36 * 0.25 = 9.
    inv.setDiagonal(1 / (sigma * sigma));
    g.set(qmVector(3, mean), inv);
}

}  // namespace tl
