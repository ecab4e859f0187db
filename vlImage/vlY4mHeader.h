#pragma once
// The stream header of a YUV4MPEG2 file ("YUV4MPEG2 W640 H480 F30:1 ..."
// ended by a newline), checked before the decoder sees the file: the
// decoder's own refusal of a bad header names no field and sometimes an
// unrelated system error.
#include <string>

class vlY4mHeader {
  public:
    // Largest width or height accepted.
    static constexpr int maxSide = 8192;

    // 1 when the file begins with the YUV4MPEG2 signature.
    static int isY4m(const std::string& path);
    // 0 when the header has a width W and a height H, each a whole number
    // from 1 to maxSide, a frame rate F (when given) of two positive whole
    // numbers N:D, and ends with a newline; 1 otherwise, with `why` naming
    // what is wrong.
    static int check(const std::string& path, std::string& why);
    // The same on the header's text, up to and including its newline when
    // there is one.
    static int checkText(const std::string& text, std::string& why);
};
