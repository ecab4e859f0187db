#include "vlImage/vlPackedFrame.h"

#include <cstring>

void vlPackedFrame::toUyvy(const unsigned char* src, int srcStride, Order order, int zoom,
                           unsigned char* dst, int dstWidth, int dstHeight) {
    const int rowBytes = dstWidth * 2;
    if (zoom == 1 && order == UYVY) {
        for (int v = 0; v < dstHeight; ++v)
            std::memcpy(dst + v * rowBytes, src + static_cast<long>(v) * srcStride, rowBytes);
        return;
    }
    // Offsets within a source pair of the luma of pixel 0 and of U and V.
    const int y0 = order == UYVY ? 1 : 0;
    const int cu = order == UYVY ? 0 : 1;
    const int cv = order == UYVY ? 2 : 3;
    for (int v = 0; v < dstHeight; ++v) {
        const unsigned char* row = src + static_cast<long>(v) * zoom * srcStride;
        unsigned char* out = dst + v * rowBytes;
        for (int u = 0; u < dstWidth; u += 2) {
            const int x0 = u * zoom;
            const int x1 = x0 + zoom;
            // Luma of pixel x sits at byte 2x (+1 for UYVY); its pair starts
            // at byte 4 * (x / 2).
            const unsigned char* pair = row + 4 * (x0 >> 1);
            out[0] = pair[cu];
            out[1] = row[2 * x0 + y0];
            out[2] = pair[cv];
            out[3] = row[2 * x1 + y0];
            out += 4;
        }
    }
}
