/*
 * Converts, edits and draws on pixels stored as UYVY pairs, working in place on the store behind
 * data. Raw RGB input and output go pair by pair through a stack buffer, while the per-pixel
 * operations go through offsets that map a pixel index to its own luma and its pair's chroma.
 * Because two neighbours share that chroma, recolouring one pixel also tints the other, and the
 * order of writes matters. The display conversion only reads the record and fills a separate
 * store.
 */
#include "vlImage/vliYUVImageRef.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "vlImage/vliDraw.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliPixelMath.h"
#include "vlImage/vliPixelRows.h"

// Shared by all records, so a change affects each later _toabgr call; with these values 100
// becomes 0.9 * (100 + 30) = 117.
float vliYUVImageRef::toas = 0.9f;
float vliYUVImageRef::toao = 30.0f;

namespace {
// Raw files move through a small stack buffer: whole pairs per call, no
// allocation.
constexpr int kChunkPairs = 256;
}  // namespace

std::istream& vliYUVImageRef::readRawRGB(std::istream& is) {
    unsigned char buf[kChunkPairs * 6];
    // Rounds up, so an odd count still moves whole pairs: 5 pixels take 3 pairs, 18 bytes.
    const int pairs = (pixelCount + 1) / 2;
    for (int k = 0; k < pairs;) {
        const int want = std::min(kChunkPairs, pairs - k);
        is.read(reinterpret_cast<char*>(buf), want * 6);
        // A pair cut short by the end of the file is not stored.
        const int got = static_cast<int>(is.gcount() / 6);
        for (int n = 0; n < got; ++n, ++k) {
            const unsigned char* s = buf + 6 * n;
            unsigned char* q = data + 4 * k;
            vliPixel::rgb2ToUyvy(s[0], s[1], s[2], s[3], s[4], s[5], q[0], q[1], q[2], q[3]);
        }
        // A short read sets the stream's fail state; the pairs that did arrive are already stored
        // and the rest of the record keeps its old content.
        if (!is) return is;
    }
    return is;
}

std::ostream& vliYUVImageRef::writeRawRGB(std::ostream& os) const {
    unsigned char buf[kChunkPairs * 6];
    const int pairs = (pixelCount + 1) / 2;
    for (int k = 0; k < pairs;) {
        const int n = std::min(kChunkPairs, pairs - k);
        for (int m = 0; m < n; ++m, ++k) {
            const unsigned char* q = data + 4 * k;
            unsigned char* d = buf + 6 * m;
            // Both pixels use the same U (q[0]) and V (q[2]); only the luma differs, q[1] then
            // q[3].
            vliPixel::yuvToRgb(q[1], q[0], q[2], d[0], d[1], d[2]);
            vliPixel::yuvToRgb(q[3], q[0], q[2], d[3], d[4], d[5]);
        }
        os.write(reinterpret_cast<const char*>(buf), n * 6);
    }
    os.flush();
    return os;
}

int vliYUVImageRef::getType() const { return TypeYUV; }

void vliYUVImageRef::black() {
    for (int i = 0; i < pixelCount; ++i) {
        // Byte 2 * i is U for even i and V for odd i; neutral chroma is 128 for both, so no pair
        // arithmetic is needed.
        data[2 * i] = 128;  // chroma first, then luma
        data[2 * i + 1] = 16;
    }
}

void vliYUVImageRef::overlay(const vliYUVImageRef& olay) {
    for (int i = 0; i < pixelCount; ++i) {
        const vliYUVPixel p = olay.getPixel(i);
        if (!p.isBlack()) setPixel(i, p);
    }
}

// The odd pixel of a pair is read after the even one was written back, so fn sees chroma it has
// already changed: adding 10 to u raises the pair's U by 20.
void vliYUVImageRef::map(void (*fn)(vliYUVPixel&)) {
    for (int i = 0; i < pixelCount; ++i) {
        vliYUVPixel p = getPixel(i);
        fn(p);
        setPixel(i, p);
    }
}

void vliYUVImageRef::_toabgr(unsigned char* p) const {
    if (width <= 0 || pixelCount <= 0) return;
    const int w = width;
    // The guard above keeps this division from dividing by zero; pixels beyond the last full row
    // are ignored.
    const int h = pixelCount / w;
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    for (int j = 0; j < h; j += 4) {
        unsigned char* row = p + static_cast<size_t>(j) * rowBytes;
        // Only rows 0, 4, 8 and so on are converted; with h = 6, the block at j = 4 then gets a
        // single copy, row 5.
        vliPixelRows::displayRow(data, j * w, row, w, toas, toao);
        // The block's other rows are copies, clipped at the bottom edge.
        for (int n = 1; n < 4 && j + n < h; ++n) std::memcpy(row + n * rowBytes, row, rowBytes);
    }
}

namespace {
// Writes one colour at pixel index i, without a bounds check, for the vliDraw routines.
struct PutYUV {
    unsigned char* data;
    vliYUVPixel c;
    void operator()(int i) const {
        data[vliYUVImageRef::yOffset(i)] = c.y;
        data[vliYUVImageRef::uOffset(i)] = c.u;
        data[vliYUVImageRef::vOffset(i)] = c.v;
    }
};
}  // namespace

void vliYUVImageRef::drawBlob(double um, double vm, double c11, double c22, double c12,
                              const vliYUVPixel& color, double d) {
    vliDraw::blob(*this, um, vm, c11, c22, c12, d, PutYUV{data, color});
}

void vliYUVImageRef::drawHLine(float u0, float u1, float v, const vliYUVPixel& color) {
    // Ordering the ends lets callers pass them either way round.
    vliDraw::rowSpan(*this, v, std::min(u0, u1), std::max(u0, u1), PutYUV{data, color});
}

void vliYUVImageRef::drawVLine(float v0, float v1, float u, const vliYUVPixel& color) {
    vliDraw::columnSpan(*this, u, std::min(v0, v1), std::max(v0, v1), PutYUV{data, color});
}

void vliYUVImageRef::drawLine(float u0, float u1, float v0, float v1, const vliYUVPixel& color) {
    vliDraw::line(*this, u0, u1, v0, v1, PutYUV{data, color});
}
