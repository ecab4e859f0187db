/*
 * A base record has no pixel layout, so raw transfer touches neither stream nor pixels, while
 * clearing needs only the byte counts.
 */
#include "vlImage/vliImageRef.h"

#include <cstring>
#include <istream>
#include <ostream>

std::istream& vliImageRef::readRawRGB(std::istream& is) { return is; }

std::ostream& vliImageRef::writeRawRGB(std::ostream& os) const { return os; }

int vliImageRef::getType() const { return TypeNone; }

void vliImageRef::black() {
    if (pixelCount > 0 && bytesPerPixel > 0)
        std::memset(data, 0, static_cast<size_t>(pixelCount) * bytesPerPixel);
}
