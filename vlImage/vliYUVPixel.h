#pragma once
// One pixel of a YUV 4:2:2 record as read or written: its own luma and the
// chroma of the pair it belongs to.

struct vliYUVPixel {
    unsigned char y;
    unsigned char u;
    unsigned char v;

    vliYUVPixel() = default;
    vliYUVPixel(unsigned char y_, unsigned char u_, unsigned char v_) : y(y_), u(u_), v(v_) {}

    // Black in studio swing; black overlay pixels are transparent.
    bool isBlack() const { return y == 16 && u == 128 && v == 128; }
};

static_assert(sizeof(vliYUVPixel) == 3, "vliYUVPixel must be exactly y, u, v");
