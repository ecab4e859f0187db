#pragma once
// Packed YUV 4:2:2 frames as cameras deliver them, turned into the UYVY
// layout of vliYUVImageRef with decimation.
#include <cstdint>

class vlPackedFrame {
  public:
    // Byte orders of packed 4:2:2 pairs.
    enum Order { UYVY, YUYV };

    // Writes a dstWidth x dstHeight UYVY frame (dstWidth even) that keeps
    // source pixel (zoom u, zoom v) as pixel (u, v). A kept pixel takes its
    // own luma and the chroma of the source pair it belongs to. `srcStride`
    // is the byte length of a source row; the source must hold
    // zoom * (dstWidth - 1) + 1 pixels a row and zoom * (dstHeight - 1) + 1
    // rows.
    static void toUyvy(const unsigned char* src, int srcStride, Order order, int zoom,
                       unsigned char* dst, int dstWidth, int dstHeight);
};
