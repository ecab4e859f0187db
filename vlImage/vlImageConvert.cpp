#include "vlImage/vlImage.h"
#include "vlImage/vliPixel.h"

namespace {

template <void (*convert)(unsigned char, unsigned char, unsigned char, unsigned char&,
                          unsigned char&, unsigned char&)>
void yuvToRgbWith(const vliYUVImageRef& yuv, vliRGBImageRef& rgb) {
    vliRGBPixel* px = rgb.getPixels();
    for (int i = 0; i < rgb.pixelCount; ++i)
        convert(yuv.getY(i), yuv.getU(i), yuv.getV(i), px[i].xbgr[3], px[i].xbgr[2],
                px[i].xbgr[1]);
}

}  // namespace

void vlImage::yuvToRgb(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image) {
    yuvToRgbWith<vliPixel::yuvToRgb>(yuv_image, rgb_image);
}

void vlImage::yuvToRgb2(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image) {
    yuvToRgbWith<vliPixel::yuvToRgb2>(yuv_image, rgb_image);
}

void vlImage::rgbToYuv(const vliRGBImageRef& rgb_image, vliYUVImageRef& yuv_image) {
    const vliRGBPixel* px = rgb_image.getPixels();
    for (int i = 0; i < yuv_image.pixelCount; ++i) {
        vliYUVPixel p;
        vliPixel::rgbToYuv(px[i].xbgr[3], px[i].xbgr[2], px[i].xbgr[1], p.y, p.u, p.v);
        yuv_image.setPixel(i, p);
    }
}
