#pragma once
// The published record as one JSON object on one line: the form of the
// results log and of tlclient's JSON output. Formats into the caller's
// buffer and allocates nothing, so the frame loop can use it per frame.
#include <cstddef>

#include "tessrak/service/tlTypes.h"

namespace tlPersonJson {

// Longest line format() can produce, terminator included.
constexpr std::size_t lineCapacity = 1024;

// The line for one record, newline included, into buf (capacity n); returns
// its length. With call set, the object begins with "call":"<call>" (the
// procedure that returned it). With confidence given, each part carries a
// "confidence" key after "valid"; without it the line is as it always was.
// Non-finite numbers are written as null; nine significant digits give every
// float back exactly.
std::size_t format(char* buf, std::size_t n, const tlPerson& person, const char* call = nullptr,
                   const tlConfidence* confidence = nullptr);

}  // namespace tlPersonJson
