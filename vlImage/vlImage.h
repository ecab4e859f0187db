#pragma once
// Class-wide image operations: whole-image colour conversion and the live
// video capture. There is one capture per process, so the class has only
// class-wide members.
#include "vlImage/vliImageRef.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

class vlImage {
public:
    // Whole-image colour conversion. The destination's pixelCount drives the
    // loop; the source must have at least as many pixels.

    // Each YUV pixel through vliPixel::yuvToRgb into red, green and blue of
    // the RGB pixel with the same index; xbgr[0] is not touched.
    static void yuvToRgb(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image);
    // The same with vliPixel::yuvToRgb2.
    static void yuvToRgb2(const vliYUVImageRef& yuv_image, vliRGBImageRef& rgb_image);
    // Each RGB pixel through vliPixel::rgbToYuv, written pixel by pixel, so a
    // pair ends up with the chroma of its second (odd) pixel.
    static void rgbToYuv(const vliRGBImageRef& rgb_image, vliYUVImageRef& yuv_image);

    // Live video capture.
};
