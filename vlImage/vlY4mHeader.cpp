/*
 * Checks the first line of a YUV4MPEG2 file and puts the first thing wrong with it into words.
 * check reads a bounded piece of the file and passes it to checkText, which walks the fields after
 * the signature; isY4m compares the opening bytes alone. Width and height must be present, while
 * frame rate and colour space are checked only when given. isY4m returns 1 for a match, but the
 * two checks return 1 for a bad header.
 */
#include "vlImage/vlY4mHeader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr char kSignature[] = "YUV4MPEG2";
// The array's closing zero byte is not part of the signature, which leaves 9.
constexpr int kSignatureLength = sizeof(kSignature) - 1;
// Far longer than any real header; a file without a newline by then is not
// one.
constexpr int kMaxHeader = 1024;

// The header as read: up to kMaxHeader bytes, cut after the first newline.
std::string readHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(kMaxHeader, '\0');
    in.read(&text[0], kMaxHeader);
    // A file shorter than kMaxHeader gives fewer bytes, and one that cannot be opened gives none;
    // the empty text then fails the signature test.
    text.resize(static_cast<size_t>(in.gcount()));
    const size_t nl = text.find('\n');
    if (nl != std::string::npos) text.resize(nl + 1);
    return text;
}

// A whole number from lo to hi, nothing else.
bool wholeNumber(const std::string& s, long lo, long hi, long& value) {
    // strtol itself would accept leading blanks and a sign, so the first character has to be a
    // digit.
    if (s.empty() || !(s[0] >= '0' && s[0] <= '9')) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, 10);
    // errno catches numbers too large for a long, and the end test catches trailing characters:
    // "640" passes, "640x" does not.
    return errno == 0 && *end == '\0' && value >= lo && value <= hi;
}

}  // namespace

int vlY4mHeader::isY4m(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[kSignatureLength] = {};
    in.read(head, kSignatureLength);
    return in.gcount() == kSignatureLength && std::memcmp(head, kSignature, kSignatureLength) == 0;
}

int vlY4mHeader::check(const std::string& path, std::string& why) {
    if (checkText(readHeader(path), why)) {
        why = path + ": bad YUV4MPEG2 header: " + why;
        return 1;
    }
    return 0;
}

int vlY4mHeader::checkText(const std::string& text, std::string& why) {
    // Text shorter than the signature fails here as well, so the text is not empty when back() is
    // called below.
    if (text.compare(0, kSignatureLength, kSignature) != 0) {
        why = "it does not begin with " + std::string(kSignature);
        return 1;
    }
    if (text.back() != '\n') {
        // readHeader stops at kMaxHeader bytes, so a shorter text without a newline means that the
        // file itself ended.
        why = static_cast<int>(text.size()) < kMaxHeader
                  ? std::string("the file ends inside it")
                  : "no end of line within its first " + std::to_string(kMaxHeader) + " bytes";
        return 1;
    }
    const std::string range = "a whole number from 1 to " + std::to_string(maxSide);
    bool haveW = false, haveH = false;
    size_t pos = kSignatureLength;
    const size_t end = text.size() - 1;  // the newline
    // At the top of each turn pos is on the separator before a field. In "YUV4MPEG2 W640 H480"
    // plus newline, end is 19; the first field runs from 10 to 14, and the second starts at 15
    // and, with no space after it, stops at end.
    while (pos < end) {
        if (text[pos] != ' ') {
            why = "fields must be separated by single spaces";
            return 1;
        }
        ++pos;
        size_t next = text.find(' ', pos);
        if (next == std::string::npos || next > end) next = end;
        const std::string field = text.substr(pos, next - pos);
        pos = next;
        // Two spaces in a row or a space before the newline lead here; field[0] and substr(1)
        // below need at least one character.
        if (field.empty()) {
            why = "an empty field";
            return 1;
        }
        const std::string value = field.substr(1);
        long n = 0;
        switch (field[0]) {
            case 'W':
            case 'H': {
                const char* name = field[0] == 'W' ? "width" : "height";
                if (!wholeNumber(value, 1, maxSide, n)) {
                    why = std::string(name) + " '" + field + "' is not " + range;
                    return 1;
                }
                (field[0] == 'W' ? haveW : haveH) = true;
                break;
            }
            case 'F': {
                const size_t colon = value.find(':');
                long d = 0;
                // "F30000:1001" passes with n = 30000 and d = 1001; "F25" has no colon and "F0:0"
                // is below 1, so both are refused.
                if (colon == std::string::npos ||
                    !wholeNumber(value.substr(0, colon), 1, 1000000000L, n) ||
                    !wholeNumber(value.substr(colon + 1), 1, 1000000000L, d)) {
                    why = "frame rate '" + field + "' is not two positive whole numbers N:D";
                    return 1;
                }
                break;
            }
            case 'C':
                // The decoder knows the sampling by its first characters.
                if (value.compare(0, 3, "420") != 0 && value.compare(0, 3, "411") != 0 &&
                    value.compare(0, 3, "422") != 0 && value.compare(0, 3, "444") != 0 &&
                    value.compare(0, 4, "mono") != 0) {
                    why = "colour space '" + field + "' is none of 420, 411, 422, 444 or mono";
                    return 1;
                }
                break;
            default:
                // Interlacing, aspect and extensions: the decoder judges
                // those.
                break;
        }
    }
    // When both are absent, the message names the width.
    if (!haveW || !haveH) {
        why = std::string("no ") + (haveW ? "height (H)" : "width (W)") + " field";
        return 1;
    }
    return 0;
}
