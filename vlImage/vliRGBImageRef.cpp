/*
 * Streams RGB pixels to and from raw files and draws shapes into them. The drawing methods leave
 * clipping and stepping to the vliDraw templates, which call PutRGB back with the index of each
 * pixel to colour.
 */
#include "vlImage/vliRGBImageRef.h"

#include <cstring>
#include <iostream>

#include "vlImage/vliDraw.h"

namespace {
// Raw files move through a small stack buffer: whole pixels per call, no
// allocation.
constexpr int kChunkPixels = 512;
}  // namespace

std::istream& vliRGBImageRef::readRawRGB(std::istream& is) {
    unsigned char buf[kChunkPixels * 3];
    vliRGBPixel* px = getPixels();
    for (int i = 0; i < pixelCount;) {
        const int want = std::min(kChunkPixels, pixelCount - i);
        is.read(reinterpret_cast<char*>(buf), want * 3);
        // A pixel cut short by the end of the file is not stored.
        const int got = static_cast<int>(is.gcount() / 3);
        // i advances with k, so it counts the pixels stored so far across chunks.
        for (int k = 0; k < got; ++k, ++i) {
            px[i].xbgr[3] = buf[3 * k];
            px[i].xbgr[2] = buf[3 * k + 1];
            px[i].xbgr[1] = buf[3 * k + 2];
        }
        // Tested only after storing, so a short last chunk still counts: 1000 bytes give 333
        // pixels and the odd byte is dropped.
        if (!is) return is;
    }
    return is;
}

std::ostream& vliRGBImageRef::writeRawRGB(std::ostream& os) const {
    unsigned char buf[kChunkPixels * 3];
    const vliRGBPixel* px = getPixels();
    for (int i = 0; i < pixelCount;) {
        const int n = std::min(kChunkPixels, pixelCount - i);
        for (int k = 0; k < n; ++k, ++i) {
            buf[3 * k] = px[i].xbgr[3];
            buf[3 * k + 1] = px[i].xbgr[2];
            buf[3 * k + 2] = px[i].xbgr[1];
        }
        os.write(reinterpret_cast<const char*>(buf), n * 3);
    }
    os.flush();
    return os;
}

int vliRGBImageRef::getType() const { return TypeRGB; }

void vliRGBImageRef::black() { vliImageRef::black(); }

namespace {
// Does no bounds check, relying on vliDraw for valid indices. The colour is held by value, so it
// stays fixed even if the caller passed a reference to a pixel being overdrawn.
struct PutRGB {
    vliRGBPixel* px;
    vliRGBPixel c;
    void operator()(int i) const { px[i] = c; }
};
}  // namespace

void vliRGBImageRef::drawBlob(double um, double vm, double c11, double c22, double c12,
                              const vliRGBPixel& color, double d) {
    // An ellipse wholly outside the image still returns true, so it is not reported.
    if (!vliDraw::blob(*this, um, vm, c11, c22, c12, d, PutRGB{getPixels(), color}))
        std::cerr << "vliRGBImageRef::drawBlob: bad blob: determ <= 0" << std::endl;
}

void vliRGBImageRef::drawHLine(float u0, float u1, float v, const vliRGBPixel& color) {
    // rowSpan only counts upwards, so unordered ends would draw nothing.
    vliDraw::rowSpan(*this, v, std::min(u0, u1), std::max(u0, u1), PutRGB{getPixels(), color});
}

void vliRGBImageRef::drawVLine(float v0, float v1, float u, const vliRGBPixel& color) {
    vliDraw::columnSpan(*this, u, std::min(v0, v1), std::max(v0, v1), PutRGB{getPixels(), color});
}

// From u 0 to 5 along row 0, L is 5 and the walk writes pixels 0, 1, 2 and 3.
void vliRGBImageRef::drawLine(float u0, float u1, float v0, float v1, const vliRGBPixel& color) {
    vliDraw::line(*this, u0, u1, v0, v1, PutRGB{getPixels(), color});
}

// Both arms write the centre pixel. The line methods order their ends, so a negative d draws the
// same cross as a positive one.
void vliRGBImageRef::drawCross(float u, float v, const vliRGBPixel& color, int d) {
    drawHLine(u - d, u + d, v, color);
    drawVLine(v - d, v + d, u, color);
}
