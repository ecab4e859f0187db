#pragma once
#include <istream>

class iotools {
  public:
    // 1 when the next non-blank characters of is begin with word (at most its
    // first 32 characters compared), else 0. Nothing is consumed but the
    // leading whitespace. Not re-entrant (one static buffer).
    static int wordpeek(std::istream& is, const char* word);
};
