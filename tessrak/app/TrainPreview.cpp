/*
 * Turns a YUV frame into an RGB picture with a tint on the pixels a fitted model takes. Outlines
 * are drawn over that picture, so paint has to come first: it sets the size and rewrites the
 * pixels.
 */
#include "tessrak/app/TrainPreview.h"

#include "tessrak/tracker/FleshFit.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliPngFile.h"
#include "vlImage/vliYUVImageRef.h"

void TrainPreview::paint(const vliYUVImageRef& frame, const FleshFit& fit) {
    // A frame of width 0 gets height 0 here instead of a division by zero.
    const int width = frame.width, height = width > 0 ? frame.pixelCount / width : 0;
    picture.set(width, height);
    for (int i = 0; i < frame.pixelCount; ++i) {
        const unsigned char fy = frame.getY(i), fu = frame.getU(i), fv = frame.getV(i);
        unsigned char r, g, b;
        vliPixel::yuvToRgb(fy, fu, fv, r, g, b);
        // Half the pixel's own colour shows through, so a user still sees
        // what was taken: face, hand or the wall behind.
        if (fit.takes(fy, fu, fv)) r = (r + 255) / 2, g = g / 2, b = (b + 255) / 2;
        picture.setPixel(i, vliRGBPixel(r, g, b));
    }
}

void TrainPreview::outline(int x, int y, int w, int h, const vliRGBPixel& colour) {
    // The last column is x + w - 1: x 10 with w 5 ends at 14.
    picture.drawHLine(x, x + w - 1, y, colour);
    picture.drawHLine(x, x + w - 1, y + h - 1, colour);
    picture.drawVLine(y, y + h - 1, x, colour);
    picture.drawVLine(y, y + h - 1, x + w - 1, colour);
}

int TrainPreview::write(const char* path, std::string& why) const {
    return vliPngFile::write(path, picture, why);
}
