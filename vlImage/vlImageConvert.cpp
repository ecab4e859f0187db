#include "vlImage/vlImage.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliPixelMath.h"
#include "vlImage/vliPixelRows.h"

namespace {

// Walks the destination pair by pair (both pixels of a pair read the same
// chroma); convert(y, u, v, pixel) fills red, green and blue.
template <class Convert>
void yuvToRgbPairs(const vliYUVImageRef& yuv, vliRGBImageRef& rgb, Convert convert) {
    vliRGBPixel* px = rgb.getPixels();
    const unsigned char* q = yuv.data;
    const int n = rgb.pixelCount;
    int i = 0;
    for (; i + 1 < n; i += 2, q += 4) {
        convert(q[1], q[0], q[2], px[i]);
        convert(q[3], q[0], q[2], px[i + 1]);
    }
    if (i < n) convert(q[1], q[0], q[2], px[i]);
}

}  // namespace

void vlImage::yuvToRgb(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image) {
    if (rgb_image.pixelCount <= 0) return;
    vliPixelRows::yuvToRgb(yuv_image.data, rgb_image.data, rgb_image.pixelCount);
}

void vlImage::yuvToRgb2(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image) {
    const float scale = vliPixel::compress, offset = vliPixel::offset;
    yuvToRgbPairs(yuv_image, rgb_image, [scale, offset](int y, int u, int v, vliRGBPixel& p) {
        vliPixelMath::yuvToRgb2(y, u, v, scale, offset, p.xbgr[3], p.xbgr[2], p.xbgr[1]);
    });
}

void vlImage::rgbToYuv(const vliRGBImageRef& rgb_image, vliYUVImageRef& yuv_image) {
    const vliRGBPixel* px = rgb_image.getPixels();
    unsigned char* q = yuv_image.data;
    const int n = yuv_image.pixelCount;
    unsigned char y, u, v;
    int i = 0;
    // Pixel by pixel the odd pixel overwrites the pair's chroma, so the even
    // pixel's chroma is never seen and not computed.
    for (; i + 1 < n; i += 2, q += 4) {
        q[1] = vliPixelMath::rgbToY(px[i].xbgr[3], px[i].xbgr[2], px[i].xbgr[1]);
        vliPixelMath::rgbToYuv(px[i + 1].xbgr[3], px[i + 1].xbgr[2], px[i + 1].xbgr[1], y, u, v);
        q[0] = u;
        q[2] = v;
        q[3] = y;
    }
    if (i < n) {
        vliPixelMath::rgbToYuv(px[i].xbgr[3], px[i].xbgr[2], px[i].xbgr[1], y, u, v);
        yuv_image.setPixel(i, vliYUVPixel(y, u, v));
    }
}
