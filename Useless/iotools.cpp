#include "Useless/iotools.h"

#include <cstring>

int iotools::wordpeek(std::istream& is, const char* word) {
    static char buf[32];
    std::size_t n = std::strlen(word);
    if (n > sizeof buf) n = sizeof buf;
    is >> std::ws;
    std::size_t g = 0;
    while (g < n) {
        int c = is.get();
        if (c == std::istream::traits_type::eof()) break;
        buf[g++] = static_cast<char>(c);
    }
    int found = g >= n && std::memcmp(buf, word, n) == 0;
    // Reading up to the end set eofbit; the put-backs below need a good stream.
    is.clear(is.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    while (g > 0) is.putback(buf[--g]);
    return found;
}
