#pragma once
// One pixel of an RGB record: four bytes in the order the display hands to
// the graphics layer as a packed ABGR word.

struct vliRGBPixel {
    // xbgr[0] carries no colour, xbgr[1] blue, xbgr[2] green, xbgr[3] red.
    unsigned char xbgr[4];

    vliRGBPixel() = default;
    vliRGBPixel(unsigned char r, unsigned char g, unsigned char b, unsigned char x = 0)
        : xbgr{x, b, g, r} {}

    unsigned char getRed() const { return xbgr[3]; }
    unsigned char getGreen() const { return xbgr[2]; }
    unsigned char getBlue() const { return xbgr[1]; }
};

static_assert(sizeof(vliRGBPixel) == 4, "vliRGBPixel must be exactly the four xbgr bytes");
