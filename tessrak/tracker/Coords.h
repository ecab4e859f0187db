#pragma once
// A pixel position: column u, row v, counted from the top-left pixel.

#include <cstdint>

struct Coords {
  public:
    std::int16_t u;
    std::int16_t v;

    // Left unset: coordinates are written in bulk when the pixel image is
    // laid out, and per-pixel records must cost nothing to create.
    Coords() {}
    Coords(int u_, int v_) : u(static_cast<std::int16_t>(u_)), v(static_cast<std::int16_t>(v_)) {}
};

static_assert(sizeof(Coords) == 4, "Coords is two 16-bit integers");
